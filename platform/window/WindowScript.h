// Window scripts: a text of what a user does to a dialog and what must
// then hold, run against live windows (see README.md for the format).  A
// test or a front end runs one to drive interface code headless; the
// record says which dialogs and boxes came up and how they ended.
#pragma once

#include <string>
#include <vector>

#include "platform/window/Window.h"

struct WND_ScriptResult {
  bool ok = true;
  // "line N: ..." naming the line that failed and what it saw.
  std::string failure;
  // What happened: dialogs opened and ended, boxes with their text and
  // answer, and the dumps the script asked for, in order.
  std::vector<std::string> record;
};

// Runs script against window (its controls are found by id among the
// window's descendants; inside a dialog block, among the dialog's).  The
// queue is drained after every step.  Stops at the first failure.  A
// "render NAME" step writes NAME (a file name, never a path) into
// renderFolder; without a folder it fails.
WND_ScriptResult WND_RunScript(const std::string& script, HWND window, const std::string& renderFolder = std::string());

// One line per control below window, in z-order: id, class, text (a
// password edit's masked), enabled or disabled, visible or hidden, and the
// check or selection where the control has one.
std::vector<std::string> WND_DumpControls(HWND window);
