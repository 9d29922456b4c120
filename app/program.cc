// What the desktop knows the program by, given by the build: the title,
// menu entry and icon that its files in data/ carry as well.
#include "toolkit/winmain.h"

const TProgramInfo ProgramInfo = {WZC_TITLE, WZC_PROGRAM, WZC_APP_ID, WZC_ICON};
