// The windows of the main application, created once at start-up and kept for the
// whole run. Windows reach each other's controls and flags through these
// pointers, as the program shares its state between windows in plain fields.
#pragma once

class QWidget;
class TForm1;
class TRUN_FORM;
class Tabout_form;
class Tlogo_flash;
class Tsure_Form;
class TForm3;

extern TForm1* Form1;            // main window
extern TRUN_FORM* RUN_FORM;      // export dialog
extern Tabout_form* about_form;  // about box
extern Tlogo_flash* logo_flash;  // splash (freed once it has faded out)
extern Tsure_Form* sure_Form;    // message and confirmation dialog
extern TForm3* Form3;            // effects panel

// The main window as a plain widget, for windows built apart from it (it is Form1
// while Form1 exists).
extern QWidget* main_window;
