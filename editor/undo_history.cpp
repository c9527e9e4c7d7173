/*
 * Keeps edits as steps holding the tones before and after, and moves through them by writing one
 * side back through the link. The count in done divides the list: steps below it can be undone,
 * those from it on redone. Recording drops the redoable part first, then merges or appends, and
 * finally trims the oldest steps.
 */
#include "editor/undo_history.h"

namespace koru {

ToneFields currentFields(const EditorLink& link, int32_t program) {
  ToneFields fields{};
  link.toneFields(program, fields.data());
  return fields;
}

void UndoHistory::record(const EditorLink& link,
                         const std::vector<std::pair<int32_t, ToneFields>>& before,
                         const std::string& label, const std::string& group,
                         int64_t nowMilliseconds) {
  Step step{{}, label, group, nowMilliseconds};
  for (const auto& [program, old] : before) {
    const ToneFields now = currentFields(link, program);
    uint64_t mask = 0;
    // One bit stands for each field, so the 64-bit mask limits a tone to 64 fields.
    for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
      if (now[f] != old[f]) mask |= uint64_t{1} << f;
    }
    if (mask != 0) step.changes.push_back({program, mask, old, now});
  }
  if (step.changes.empty()) return;
  // What was undone can no longer be redone.
  while (steps.size() > done) {
    tones -= steps.back().changes.size();
    steps.pop_back();
  }
  if (!steps.empty()) {
    Step& last = steps.back();
    // Steps merge only when both change the same fields of the same single program. The time limit
    // runs from the latest merged edit, so a steady run may last longer than the limit as a whole.
    const bool sameEdit = !group.empty() && last.group == group && last.label == label &&
                          last.changes.size() == 1 && step.changes.size() == 1 &&
                          last.changes[0].program == step.changes[0].program &&
                          last.changes[0].mask == step.changes[0].mask &&
                          nowMilliseconds - last.time <= kMergeMilliseconds;
    if (sameEdit) {
      // The older "before" stays, so one undo goes back to the start of the run.
      last.changes[0].after = step.changes[0].after;
      last.time = nowMilliseconds;
      return;
    }
  }
  tones += step.changes.size();
  steps.push_back(std::move(step));
  done = steps.size();
  trim();
}

void UndoHistory::trim() {
  // The newest step survives even if it alone exceeds the tone limit. Each removal at the front
  // shifts the indices, so done must drop with it.
  while (steps.size() > 1 && (steps.size() > kSteps || tones > kKeptTones)) {
    tones -= steps.front().changes.size();
    steps.pop_front();
    --done;
  }
}

std::string UndoHistory::undoLabel() const { return canUndo() ? steps[done - 1].label : ""; }
std::string UndoHistory::redoLabel() const { return canRedo() ? steps[done].label : ""; }

UndoHistory::Touched UndoHistory::undo(EditorLink& link) {
  if (!canUndo()) return {};
  // With done at 3, undo reverts steps[2] and leaves 2; redo then raises it to 3 and applies
  // steps[2] again.
  --done;
  return apply(link, steps[done], false);
}

UndoHistory::Touched UndoHistory::redo(EditorLink& link) {
  if (!canRedo()) return {};
  ++done;
  return apply(link, steps[done - 1], true);
}

UndoHistory::Touched UndoHistory::apply(EditorLink& link, const Step& step, bool forward) {
  Touched programs;
  for (const ToneChange& change : step.changes) {
    // The mask restricts the write to fields the step changed, leaving the program's other fields
    // as they are now.
    link.setToneFields(change.program, forward ? change.after.data() : change.before.data(),
                       change.mask);
    programs.emplace_back(change.program, change.mask);
  }
  return programs;
}

}  // namespace koru
