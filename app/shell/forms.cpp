/*
 * Defines the shared window pointers; each stays null until start-up code assigns it.
 */
#include "app/shell/forms.h"

TForm1* Form1 = nullptr;
TRUN_FORM* RUN_FORM = nullptr;
Tabout_form* about_form = nullptr;
Tlogo_flash* logo_flash = nullptr;
Tsure_Form* sure_Form = nullptr;
TForm3* Form3 = nullptr;
QWidget* main_window = nullptr;
