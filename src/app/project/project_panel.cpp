/*
 * Implements the project panel's editing logic. Every setter that affects the archive name stores
 * its field and then rebuilds archive_name from the fields, the shared numbering settings and the
 * clock, so the shown name follows each edit. Number fields are clamped to the editor limits on
 * entry. RunStatus formats the last and next runs for display.
 */
#include "app/project/project_panel.h"

#include "app/project/archive_naming.h"

namespace kzb::app {

std::string RunStatus::LastRunText() const {
  if (!last_start) return "never";
  std::string text = last_start->FormatDateTime() + ", " + result;
  // The message is appended only when the result is not "succeeded", giving "<date>, <result>:
  // <message>".
  if (!message.empty() && result != "succeeded") text += ": " + message;
  return text;
}

std::string RunStatus::NextRunText(platform::DateTime now) const {
  if (!next_run) return "not scheduled";
  // A next run earlier than now is marked due.
  return next_run->FormatDateTime() + (*next_run < now ? " (due)" : "");
}

// This takes long long so callers can pass out-of-range values; with the number limits, 0 becomes
// 1 and 5000 becomes 1000.
int ClampToRange(long long value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return static_cast<int>(value);
}

void ProjectPanel::SetPrefix(const std::string& prefix) {
  fields_.prefix = prefix;
  RebuildArchiveName();
}

void ProjectPanel::SetSuffixKind(SuffixKind kind) {
  fields_.suffix_kind = kind;
  RebuildArchiveName();
}

void ProjectPanel::SetNextNumber(int number) {
  fields_.next_number = ClampToRange(number, kMinNumber, kMaxNumber);
  RebuildArchiveName();
}

void ProjectPanel::SetNumberStep(int step) {
  fields_.number_step = ClampToRange(step, kMinNumber, kMaxNumber);
  RebuildArchiveName();
}

void ProjectPanel::SetSavePath(const std::string& folder) {
  fields_.save_path = folder;
  RebuildArchiveName();
}

void ProjectPanel::RebuildArchiveName() {
  fields_.archive_name = BuildArchiveName(fields_.save_path, fields_.prefix, fields_.suffix_kind, fields_.next_number,
                                          settings_->pad_number, settings_->number_width, clock_->Now());
}

void ProjectPanel::SetScheduleKind(ScheduleKind kind) {
  fields_.schedule_kind = kind;
  // Switching to weekly without a weekday picks index 0, Sunday. An existing weekday is kept, also
  // when another kind is chosen.
  if (kind == ScheduleKind::kWeekly && !fields_.schedule_weekday) fields_.schedule_weekday = 0;
}

// Only the name and source fields are cleared; every other option keeps its last value.
void ProjectPanel::ClearForNoProject() {
  fields_.prefix.clear();
  fields_.archive_name.clear();
  fields_.include_entries.clear();
  fields_.exclude_entries.clear();
}

}  // namespace kzb::app
