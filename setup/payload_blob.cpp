// The payload linked into FramewellSetup: the compiled resource file (rcc --binary)
// holding the help page, Framewell and Uninstall, included byte for byte by the
// assembler. Compiled without ccache (see CMakeLists.txt): the cache cannot see a
// file the assembler includes, and would hand back an older payload.
#include "setup/payload_blob.h"

#ifndef FW_SETUP_PAYLOAD_RCC
#error "FW_SETUP_PAYLOAD_RCC names the compiled resource file to carry"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global fw_setup_payload_rcc\n"
    ".type fw_setup_payload_rcc, @object\n"
    "fw_setup_payload_rcc:\n"
    ".incbin \"" FW_SETUP_PAYLOAD_RCC "\"\n"
    ".size fw_setup_payload_rcc, . - fw_setup_payload_rcc\n"
    ".byte 0\n"
    ".previous\n");
