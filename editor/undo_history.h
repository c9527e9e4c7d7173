// The panel's undo and redo: each step is what one edit changed in the bank (the fields of one or
// more tones, before and after), so that undoing puts back exactly those fields and nothing that
// changed elsewhere meanwhile (automation, MIDI learn). One instance's history outlives its panel
// being closed and opened again. Memory is bounded: the oldest steps go first. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "instrument/editor_link.h"
#include "tone/tone_data.h"

namespace koru {

class UndoHistory {
 public:
  // At least this many steps are kept, and never more tones than kKeptTones over all steps (an
  // import of the whole bank changes 128).
  static constexpr size_t kSteps = 200;
  static constexpr size_t kKeptTones = 4096;

  // What a step changed in one tone: the fields whose bits are set in mask.
  struct ToneChange {
    int32_t program;
    uint64_t mask;
    ToneFields before;
    ToneFields after;
  };

  // Records an edit of the bank, given the tones as they were before it: the fields that differ
  // now make the step; nothing is recorded when nothing changed. An edit of a run (group not
  // empty: typed keys, wheel notches) joins the last step when that is of the same run, label
  // (the edited control), tone and fields, and no more than kMergeMilliseconds old: the digits
  // of one typed value are one step. Recording drops whatever could be redone.
  static constexpr int64_t kMergeMilliseconds = 1500;
  void record(const EditorLink& link, const std::vector<std::pair<int32_t, ToneFields>>& before,
              const std::string& label, const std::string& group, int64_t nowMilliseconds);

  bool canUndo() const { return done > 0; }
  bool canRedo() const { return done < steps.size(); }
  // The label of the step undo (redo) would take back (bring back); empty when there is none.
  std::string undoLabel() const;
  std::string redoLabel() const;
  // Puts the fields of the last step back as they were before it (after it, for redo). The
  // programs it touched with the fields' bits, for the caller to report.
  using Touched = std::vector<std::pair<int32_t, uint64_t>>;
  Touched undo(EditorLink& link);
  Touched redo(EditorLink& link);

  size_t size() const { return steps.size(); }

 private:
  struct Step {
    std::vector<ToneChange> changes;
    std::string label;
    std::string group;
    int64_t time;
  };
  Touched apply(EditorLink& link, const Step& step, bool forward);
  void trim();

  std::deque<Step> steps;
  size_t done = 0;   // steps[0..done) are done, the rest undone
  size_t tones = 0;  // tone changes kept over all steps
};

// The fields of a program's tone as they are now.
ToneFields currentFields(const EditorLink& link, int32_t program);

}  // namespace koru
