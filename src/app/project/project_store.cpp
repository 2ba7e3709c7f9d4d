/*
 * Loads, checks and saves one project's section of project.ini. LoadProject reads each key into
 * the panel's fields, with a default where the key is absent, and clamps every number into its
 * spin range. WriteProjectSection turns the fields back into one ordered list of entries and also
 * changes the fields to match what it wrote. The password goes to one of three places: encoded in
 * the file, in the desktop keyring reached through KeyringAccess, or nowhere. The "Password in
 * keyring" flag in the file records which, and it carries over between a load and a later save.
 */
#include "app/project/project_store.h"

#include "app/common/ini_lists.h"
#include "app/common/text_utils.h"
#include "app/project/project_password.h"
#include "platform/path.h"

namespace kzb::app {

namespace {

// A value far outside every spin range, so sums of clamped file values cannot overflow.
constexpr std::int64_t kWideLimit = 1'000'000'000;

// Clamps a raw file value to ±kWideLimit before it reaches ClampToRange or any sum. For example, a
// "Value" of 5'000'000'000'000 becomes 1'000'000'000, and then clamps to kMaxNumber.
std::int64_t Saturate(std::int64_t value) {
  if (value > kWideLimit) return kWideLimit;
  if (value < -kWideLimit) return -kWideLimit;
  return value;
}

// Boolean keys are stored as "1" or "0", and ReadBool reads them back on load.
const char* Flag(bool value) {
  return value ? "1" : "0";
}

constexpr char kKeyringKey[] = "Password in keyring";

// A missing store throws the same exception type as a failing keyring, so callers handle "no
// keyring" and "keyring refused" in one catch.
platform::SecretStore& RequireStore(const KeyringAccess& keyring) {
  if (keyring.store == nullptr) {
    throw platform::ESecretStore(platform::SecretFailure::kUnavailable, "No keyring is available to this program");
  }
  return *keyring.store;
}

// The password of a keyring project, or "" with the problem noted.
void ReadKeyringPassword(const KeyringAccess& keyring, const std::string& section, ProjectFields& f) {
  // The password is cleared before the fetch so that a failure leaves it empty rather than holding
  // the previous project's password. A fetch that finds no item also gives "".
  f.password.clear();
  try {
    f.password = RequireStore(keyring).Fetch(keyring.data_dir, section).value_or("");
  } catch (const platform::ESecretStore& e) {
    f.keyring_problem = e.what();
  }
}

}  // namespace

std::string KeyringPasswordMessage(const std::string& project_name, const std::string& cause) {
  return "The password of project '" + project_name + "' is kept in the keyring, which cannot be read: " + cause +
         ". Unlock the keyring and try again; or give the password for this run with --password-file FILE, "
         "the environment variable KZB_PASSWORD or at the prompt of kzb backup on a terminal; or keep it in "
         "project.ini again (kzb password --to-file NAME, or clear \"Keep the password in the keyring\").";
}

void LoadProject(const platform::IniFile& ini, const std::string& project_name, ProjectPanel& panel,
                 const KeyringAccess& keyring) {
  // Every key is read from the trimmed name's section, the same one WriteProjectSection writes.
  const std::string section = Trim(project_name);
  ProjectFields& f = panel.MutableFields();

  f.prefix = ini.ReadString(section, "Filename prefix", "");

  // The file codes 0 as none, 1 as date and 2 as number, with 2 when the key is absent. Any other
  // number leaves suffix_kind as it already was.
  switch (ini.ReadInteger(section, "Suffix", 2)) {
    case 0:
      f.suffix_kind = SuffixKind::kNone;
      break;
    case 1:
      f.suffix_kind = SuffixKind::kDate;
      break;
    case 2:
      f.suffix_kind = SuffixKind::kNumber;
      break;
    default:
      break;
  }
  // The step and the next number are read only for number suffixes; other kinds keep the values
  // already in the fields.
  if (f.suffix_kind == SuffixKind::kNumber) {
    f.number_step = ClampToRange(Saturate(ini.ReadInteger(section, "Increase Value", 1)), kMinNumber, kMaxNumber);
    std::int64_t last = Saturate(ini.ReadInteger(section, "Value", 1));
    // The file holds the last number used, so the next one is that plus the step. For example,
    // Value 7 with step 3 gives next_number 10, and an empty section gives 1 + 1 = 2.
    f.next_number = ClampToRange(last + f.number_step, kMinNumber, kMaxNumber);
  }

  f.save_path = ini.ReadString(section, "Save Path", std::string(kDefaultSavePath));
  // This has to come after prefix, suffix, numbers and save_path are all read, because the archive
  // name is built from them.
  panel.RebuildArchiveName();

  f.include_entries = ReadNumberedList(ini, section, ini.ReadInteger(section, "Backup Directory Count", 0), "Backup");
  f.exclude_entries =
      ReadNumberedList(ini, section, ini.ReadInteger(section, "No Backup Directory Count", 0), "NoBackup");

  f.recurse = ini.ReadBool(section, "Whether include Subdirectory", true);

  f.use_password = ini.ReadBool(section, "Whether password Project", true);
  std::string stored_password = ini.ReadString(section, "Password", "");
  f.password_in_keyring = ini.ReadBool(section, kKeyringKey, false);
  // This is cleared for every load, so a problem noted for the previous project does not stay
  // attached to this one.
  f.keyring_problem.clear();
  // Only a keyring project with use password on reads the keyring. A failed read leaves password
  // and confirm_password empty and fills in keyring_problem, without throwing.
  if (f.use_password && f.password_in_keyring) {
    ReadKeyringPassword(keyring, section, f);
    f.confirm_password = f.password;
  } else if (f.use_password && !stored_password.empty()) {
    // A password stored in the file is decoded with the section name, the same name the save
    // encodes it with.
    f.password = DecodeProjectPassword(stored_password, section);
    f.confirm_password = f.password;
  } else {
    f.password.clear();
    f.confirm_password.clear();
  }
  // A code this version does not know (a later version's cipher) reads as the strongest one known, never
  // as the traditional cipher.
  f.encryption = ini.ReadInteger(section, "Encryption", 0) == 0 ? EncryptionKind::kZipCrypto : EncryptionKind::kAes256;

  f.store_paths = ini.ReadBool(section, "Whether store path in Zip", true);
  f.use_comment = ini.ReadBool(section, "Whether store comment in Zip", true);
  f.comment = ini.ReadString(section, "Comment", "");

  // The value is read before the mode because its meaning depends on the mode: a time of day for
  // mode 0, minutes for mode 1, a weekday for mode 2.
  std::string value = ini.ReadString(section, "StartTime_or_Increase", "");
  // BackupMode codes are 0 daily, 1 every N minutes, 2 weekly and 3 none, with 3 when the key is
  // absent. Any other code leaves the schedule kind unchanged.
  switch (ini.ReadInteger(section, "BackupMode", 3)) {
    case 0:
      panel.SetScheduleKind(ScheduleKind::kDailyOnce);
      try {
        // A value that cannot be parsed as a time falls back to 12:00:00 instead of failing the
        // whole load.
        f.schedule_time = platform::DateTime::ParseTime(Trim(value)).TimePart();
      } catch (const platform::EConvertError&) {
        f.schedule_time = platform::DateTime::FromTime(12, 0, 0);
      }
      break;
    case 1: {
      panel.SetScheduleKind(ScheduleKind::kEveryMinutes);
      auto minutes = ParseDecimal(Trim(value));
      // A value that is not a decimal number gives 5. Saturate keeps the cast to int in range;
      // 9'999'999'999 becomes 1'000'000'000.
      f.schedule_minutes = minutes ? static_cast<int>(Saturate(*minutes)) : 5;
      break;
    }
    case 2:
      panel.SetScheduleKind(ScheduleKind::kWeekly);
      // SetScheduleKind may select Sunday when no weekday is set, but the weekday parsed from the
      // file replaces that choice here.
      f.schedule_weekday = WeekdayIndexNoCase(value);
      break;
    case 3:
      panel.SetScheduleKind(ScheduleKind::kNone);
      break;
    default:
      break;
  }

  f.pack_level = ClampToRange(Saturate(ini.ReadInteger(section, "PackLevel", 6)), kMinPackLevel, kMaxPackLevel);
  f.keep_count = ClampToRange(Saturate(ini.ReadInteger(section, "Store Number", 50)), kMinKeepCount, kMaxKeepCount);
  f.verify_after_backup = ini.ReadBool(section, "VerifyAfterBackup", true);
  f.verify_days = ClampToRange(Saturate(ini.ReadInteger(section, "VerifyDays", kDefaultVerifyDays)), kMinVerifyDays,
                               kMaxVerifyDays);

  f.newer_than = ini.ReadBool(section, "isUseNew", false);
  f.threshold_follows_last_backup = ini.ReadBool(section, "isUseToday", false);

  // When the key is absent, the default is the clock's current time, formatted and then parsed
  // again. This is the one read that can throw, so it comes last.
  std::string threshold = ini.ReadString(section, "NewDateTime", panel.GetClock().Now().FormatDateTime());
  f.SetThreshold(platform::DateTime::ParseDateTime(threshold));
}

std::optional<std::string> CheckProject(const ProjectFields& fields) {
  // The checks run in the order the header lists, and only the first failure's message is
  // returned.
  if (IsBlank(fields.archive_name)) return "Please enter the backup filename";
  if (IsBlank(fields.prefix)) return "Please enter the prefix of backup filename";
  // The two password fields are compared after trimming, so " abc" matches "abc ". They are
  // compared only when use password is on.
  if (fields.use_password && Trim(fields.password) != Trim(fields.confirm_password)) {
    return "Confirm password is not matching";
  }
  if (fields.include_entries.empty()) return "Please select files to backup";
  return std::nullopt;
}

void WriteProjectSection(platform::IniFile& ini, const std::string& project_name, ProjectFields& fields,
                         const KeyringAccess& keyring) {
  const std::string section = Trim(project_name);
  // Left the keyring means the file still says keyring but the fields no longer do; it is decided
  // before the file is changed.
  const bool left_keyring = !fields.password_in_keyring && ini.ReadBool(section, kKeyringKey, false);
  // The password could not be read at load and is blank, so it is fetched now. A missing store or
  // a fetch failure throws here, before anything is written.
  if (left_keyring && fields.use_password && IsBlank(fields.password)) {
    // Leaving the keyring with a password that could not be read at load: read it now, or stop here.
    fields.password = RequireStore(keyring).Fetch(keyring.data_dir, section).value_or("");
    fields.confirm_password = fields.password;
  }
  const std::string password = Trim(fields.password);
  // The password goes to the keyring only when keyring mode is on, use password is on and the
  // trimmed password is not empty.
  const bool to_keyring = fields.password_in_keyring && fields.use_password && !password.empty();
  // The keyring first: when it refuses the password, the file still holds the project as it was.
  if (to_keyring) RequireStore(keyring).Store(keyring.data_dir, section, password);
  std::vector<platform::IniFile::Entry> entries;
  entries.push_back({"Filename prefix", Trim(fields.prefix)});
  entries.push_back({"Suffix", std::to_string(static_cast<int>(fields.suffix_kind))});
  entries.push_back({"Increase Value", std::to_string(fields.number_step)});
  // The inverse of the load's "Value + step": next number 10 with step 3 writes 7, and a later
  // load restores 10.
  entries.push_back({"Value", std::to_string(fields.next_number - fields.number_step)});
  // The folder is taken from the archive name field, so an edited archive name decides where later
  // backups go.
  fields.save_path = platform::ExtractFilePath(Trim(fields.archive_name));
  entries.push_back({"Save Path", fields.save_path});
  AppendNumberedList(entries, "Backup Directory Count", "Backup", fields.include_entries);
  AppendNumberedList(entries, "No Backup Directory Count", "NoBackup", fields.exclude_entries);
  entries.push_back({"Whether include Subdirectory", Flag(fields.recurse)});
  entries.push_back({"Whether password Project", Flag(fields.use_password)});
  if (fields.password_in_keyring) {
    // The file keeps no trace of the password, also not the one it held before the move.
    entries.push_back({"Password", ""});
    // In keyring mode with nothing stored there (password off or blank), the in-memory password is
    // dropped, just as the file keeps none.
    if (!to_keyring) {
      fields.password.clear();
      fields.confirm_password.clear();
    }
  } else if (fields.use_password && !password.empty()) {
    entries.push_back({"Password", EncodeProjectPassword(password, section)});
  } else {
    fields.password.clear();
    fields.confirm_password.clear();
  }
  // The keyring flag is written only for projects that use the keyring or have just left it. A
  // project leaving it gets "0" so that a later load reads the file's password.
  if (fields.password_in_keyring || left_keyring) entries.push_back({kKeyringKey, Flag(fields.password_in_keyring)});
  entries.push_back({"Encryption", std::to_string(static_cast<int>(fields.encryption))});
  entries.push_back({"Whether store path in Zip", Flag(fields.store_paths)});
  entries.push_back({"Whether store comment in Zip", Flag(fields.use_comment)});
  if (fields.use_comment && !IsBlank(fields.comment)) {
    entries.push_back({"Comment", fields.comment});
  } else {
    fields.comment.clear();
  }
  // The schedule and suffix kinds are written as the numbers of their enum values; LoadProject
  // maps these same numbers back.
  entries.push_back({"BackupMode", std::to_string(static_cast<int>(fields.schedule_kind))});
  if (fields.schedule_kind != ScheduleKind::kNone) {
    // Kind none writes no value; any older value stays in the file and is ignored because of
    // BackupMode.
    entries.push_back({"StartTime_or_Increase", fields.ScheduleValueText()});
  }
  entries.push_back({"PackLevel", std::to_string(fields.pack_level)});
  entries.push_back({"Store Number", std::to_string(fields.keep_count)});
  entries.push_back({"VerifyAfterBackup", Flag(fields.verify_after_backup)});
  entries.push_back({"VerifyDays", std::to_string(fields.verify_days)});
  entries.push_back({"isUseNew", Flag(fields.newer_than)});
  entries.push_back({"isUseToday", Flag(fields.threshold_follows_last_backup)});
  // The threshold is written as date, space, time, which is the text the load passes to
  // ParseDateTime.
  entries.push_back({"NewDateTime", fields.threshold_date.FormatDate() + " " + fields.threshold_time.FormatTime()});
  // All entries go in one replacement of the file, so a failure at any step above leaves the
  // previous section complete.
  ini.WriteSection(section, entries);
  // A keyring problem noted at load is cleared only after the keyring has accepted the password
  // and the section is saved.
  if (to_keyring) fields.keyring_problem.clear();
  // The old keyring item is removed only after the file holds the password, so a failed removal
  // loses nothing.
  if (left_keyring && keyring.store != nullptr) {
    try {
      keyring.store->Remove(keyring.data_dir, section);
    } catch (const platform::ESecretStore&) {
      // The password is in the file now; an item the keyring would not let go of only takes room there.
    }
  }
}

}  // namespace kzb::app
