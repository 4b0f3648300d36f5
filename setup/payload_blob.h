// FramewellSetup's payload: a compiled resource file with the three files it
// installs, as resources of type "1a".."3a" and names "a1".."a3". Register it with
// platform::RegisterResourceData before installing.
#pragma once

extern "C" const unsigned char fw_setup_payload_rcc[];
