// The script of a sheet: the window library's steps (platform/window's
// README.md) run against the sheet's current page, and the steps of the
// sheet itself, which drive its frame (pages, buttons) or wait for the
// sheet's outcome.  See README.md for the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

// A setting as the host read it from the returned device mode.
struct UH_Setting {
  uint32_t ddmid = 0;
  uint32_t dmaId = 0;
  std::string value;  // a number in decimal, or a text in double quotes
};

struct UH_ScriptRun {
  bool ok = true;
  std::string failure;              // "line N: ..." for the first failure
  std::vector<std::string> record;  // what the window steps recorded, in order
  bool frameSeen = false;           // the sheet's frame opened and the steps ran
  size_t boxesRecorded = 0;         // message boxes already in the record
  size_t filesRecorded = 0;         // file dialogs already in the record
};

class UH_Script {
 public:
  // False (with failure) for a step of the sheet that is malformed.
  bool Parse(const std::string& text);
  // Runs the steps against a sheet's frame, from inside its modal loop.
  void Drive(HWND frame, UH_ScriptRun* run) const;
  // The expectations on the outcome: the host's result and the settings.
  void Check(long result, const std::vector<UH_Setting>& settings, UH_ScriptRun* run) const;
  // Boxes and file dialogs shown since the last look go into the record;
  // once the sheet ended, a file answer no dialog took is a failure.
  void CatchUp(UH_ScriptRun* run, bool sheetEnded = false) const;
  const std::string& failure() const { return failure_; }
  // Each page shown is written as DIR/page-N.png (N from 1) the first time
  // it shows; empty: none.
  void WritePages(const std::string& dir) { pngDir_ = dir; }

 private:
  struct Step {
    int line = 0;
    std::vector<std::string> words;
  };
  // The line number of the first window step in lines [from, to); 0: none.
  int FirstStep(size_t from, size_t to) const;

  std::vector<std::string> lines_;
  // The sheet's steps at the top level, in order; every other line belongs
  // to the window library's steps between them.
  std::vector<Step> own_;
  std::vector<Step> outcome_;
  // "answer file": the paths (UTF-8; empty: cancel) in the script's order.
  std::vector<Step> files_;
  std::string failure_;
  std::string pngDir_;
};

// Splits a line into words; a word in double quotes keeps its spaces (\" and
// \\ inside) and keeps its quotes.  False for an unterminated text.
bool UH_Words(const std::string& line, std::vector<std::string>* words);
