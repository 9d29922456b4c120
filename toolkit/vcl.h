// Everything an application of the toolkit uses.
#ifndef WZC_TOOLKIT_VCL_H_
#define WZC_TOOLKIT_VCL_H_

#include "toolkit/classes.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/stdctrls.h"
#include "toolkit/system.h"
#include "toolkit/winmain.h"

#endif  // WZC_TOOLKIT_VCL_H_
