/*
 * Builds the Backup page's four groups of controls and binds each control to a field of the core's
 * project panel. Every control writes its new value straight into Fields() as it changes. The
 * controls that gate other inputs then call UpdateInnerStates, which asks the panel which inputs
 * are enabled. Load goes the other way: it blocks the signals of every child widget, copies all
 * the fields into the controls and reapplies the enabled states, so showing a value never writes
 * it back. SetGroupsEnabled turns the whole page on or off for edit mode, and ShowArchiveName
 * redisplays the archive name that the panel holds.
 */
#include "gui/backup_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/entry_list_widget.h"
#include "gui/gui_support.h"

namespace kzb::gui {

namespace {

// The range is inclusive, and QSpinBox clamps any value set outside it, Load's setValue calls
// included.
QSpinBox* SpinBox(QWidget* parent, const char* name, int low, int high) {
  auto* spin = Named(new QSpinBox(parent), name);
  spin->setRange(low, high);
  return spin;
}

}  // namespace

// Each Build step creates its group and stores the pointer, so all four must run before the
// layouts below use group_source_ and the others. The source group takes the left side with
// stretch 1; the other three stack on the right and keep their size.
BackupPage::BackupPage(app::Application& app, QWidget* parent) : QWidget(parent), app_(&app) {
  setObjectName("TabBackup");
  BuildSource();
  BuildDestination();
  BuildOptions();
  BuildSchedule();
  auto* right = new QVBoxLayout;
  right->addWidget(group_destination_);
  right->addWidget(group_options_);
  right->addWidget(group_schedule_);
  right->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(group_source_, 1);
  layout->addLayout(right, 0);
  // This runs once every control of all four groups exists.
  NameControlsFromLabels(this);
  // The page starts disabled; SetGroupsEnabled also runs UpdateInnerStates, which reads the panel,
  // so the panel must already be usable here.
  SetGroupsEnabled(false);
}

void BackupPage::BuildSource() {
  group_source_ = Named(new QGroupBox("Source", this), "GroupSource");
  app::UserInterface& ui = app_->Ui();
  // Both lists get the core's UserInterface here; the entry vectors they edit are bound only in
  // Load.
  include_ = new EntryListWidget("Select files to backup", "Select files to backup", "ListboxBackup",
                                 {"Button1", "Button2", "Button4", "SpeedButton1"}, ui, group_source_);
  exclude_ = new EntryListWidget("Select files to exclude", "Select files to exclude", "ListBoxNobackup",
                                 {"Button6", "Button3", "Button5", "SpeedButton2"}, ui, group_source_);
  // Minimum sizes scale with the font: with an average character width of 7 px, both lists are at
  // least 336 px wide, and they are 8 and 6 text lines high.
  const int char_width = fontMetrics().averageCharWidth();
  include_->List()->setMinimumSize(char_width * 48, fontMetrics().height() * 8);
  exclude_->List()->setMinimumSize(char_width * 48, fontMetrics().height() * 6);

  add_newer_ = Named(new QCheckBox("Only files newer than", group_source_), "CheckBoxAddNewer");
  threshold_date_ = Named(NewDateEdit(group_source_), "DateTimePickerToday");
  threshold_time_ = Named(NewTimeEdit(group_source_), "DateTimePickerTime");
  SetAccessible(threshold_date_, "Only files newer than (date)");
  SetAccessible(threshold_time_, "Only files newer than (time)");
  use_last_backup_ = Named(new QCheckBox("Use last backup date", group_source_), "CheckBoxToday");
  recurse_ = Named(new QCheckBox("Include Subdirectories ( if checked, it will also look for the files in subfolders )",
                                 group_source_),
                   "radioyes");

  connect(include_, &EntryListWidget::Changed, this, &BackupPage::Changed);
  connect(exclude_, &EntryListWidget::Changed, this, &BackupPage::Changed);
  // After writing the field, the handler reapplies the panel's enabled rules at once, so the
  // dependent inputs follow the new value without a full Load.
  connect(add_newer_, &QCheckBox::toggled, this, [this](bool on) {
    Fields().newer_than = on;
    UpdateInnerStates();
  });
  connect(use_last_backup_, &QCheckBox::toggled, this, [this](bool on) {
    Fields().threshold_follows_last_backup = on;
    UpdateInnerStates();
  });
  // The date and the time are kept as two fields and converted one by one; changing them does not
  // reapply the enabled states.
  connect(threshold_date_, &QDateEdit::dateChanged, this,
          [this](const QDate& date) { Fields().threshold_date = FromQDate(date); });
  connect(threshold_time_, &QTimeEdit::timeChanged, this,
          [this](const QTime& time) { Fields().threshold_time = FromQTime(time); });
  connect(recurse_, &QCheckBox::toggled, this, [this](bool on) { Fields().recurse = on; });

  auto* newer_row = new QHBoxLayout;
  newer_row->addWidget(add_newer_);
  newer_row->addWidget(threshold_date_);
  newer_row->addWidget(threshold_time_);
  newer_row->addSpacing(char_width * 2);
  newer_row->addWidget(use_last_backup_);
  newer_row->addStretch();
  auto* layout = new QVBoxLayout(group_source_);
  // Stretch factors 3 and 2 give the include list three fifths of any extra height and the exclude
  // list two fifths.
  layout->addWidget(include_, 3);
  layout->addWidget(exclude_, 2);
  layout->addLayout(newer_row);
  layout->addWidget(recurse_);
}

void BackupPage::BuildDestination() {
  group_destination_ = Named(new QGroupBox("Destination", this), "GroupDes");
  QWidget* g = group_destination_;
  auto* prefix_label = new QLabel("Prefix:", g);
  prefix_ = Named(new QLineEdit(g), "EditPrefix");
  prefix_label->setBuddy(prefix_);
  auto* suffix_label = new QLabel("Suffix:", g);
  suffix_none_ = Named(new QRadioButton("None", g), "RadioUseNone");
  suffix_date_ = Named(new QRadioButton("Date", g), "RadioUseDate");
  suffix_number_ = Named(new QRadioButton("Number", g), "RadioUserNumber");
  // The next number and its increase share the range kMinNumber to kMaxNumber.
  next_number_ = SpinBox(g, "rxSpinvalue", app::kMinNumber, app::kMaxNumber);
  step_label_ = new QLabel("Next increase:", g);
  number_step_ = SpinBox(g, "RxSpinIncrease", app::kMinNumber, app::kMaxNumber);
  step_label_->setBuddy(number_step_);
  auto* name_label = new QLabel("Filename:", g);
  archive_name_ = Named(new QLineEdit(g), "EditFilename");
  name_label->setBuddy(archive_name_);
  select_directory_ = Named(new QToolButton(g), "SpSelectDirectory");
  select_directory_->setIcon(ProgramIcon("folder"));
  select_directory_->setToolTip("Select directory to save");
  SetAccessible(select_directory_, "Select directory to save");
  SetAccessible(next_number_, "Next number", "The number in the next archive's name");
  // A QButtonGroup is exclusive by default, so checking one suffix radio unchecks the other two.
  auto* suffix_group = new QButtonGroup(g);
  suffix_group->addButton(suffix_none_);
  suffix_group->addButton(suffix_date_);
  suffix_group->addButton(suffix_number_);

  // ConnectDestination receives the naming inputs, the panel and two callbacks: one only
  // redisplays the archive name, the other also reapplies the enabled states.
  ConnectDestination(
      this, {prefix_, suffix_none_, suffix_date_, suffix_number_, next_number_, number_step_, archive_name_},
      app_->Panel(), [this] { ShowArchiveName(); },
      [this] {
        ShowArchiveName();
        UpdateInnerStates();
      });
  // ShowArchiveName runs after the guarded call and redisplays the archive name the panel holds
  // then, which the chosen folder may have changed.
  connect(select_directory_, &QToolButton::clicked, this, [this] {
    Guarded(app_->Ui(), [this] { app_->ChooseSaveFolder(); });
    ShowArchiveName();
  });

  auto* suffix_row = new QHBoxLayout;
  suffix_row->addWidget(suffix_none_);
  suffix_row->addWidget(suffix_date_);
  suffix_row->addWidget(suffix_number_);
  suffix_row->addWidget(next_number_);
  suffix_row->addWidget(step_label_);
  suffix_row->addWidget(number_step_);
  suffix_row->addStretch();
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(archive_name_, 1);
  name_row->addWidget(select_directory_);
  auto* grid = new QGridLayout(g);
  grid->addWidget(prefix_label, 0, 0);
  grid->addWidget(prefix_, 0, 1);
  grid->addWidget(suffix_label, 1, 0);
  grid->addLayout(suffix_row, 1, 1);
  grid->addWidget(name_label, 2, 0);
  grid->addLayout(name_row, 2, 1);
  // The filename field is at least 44 average characters wide.
  archive_name_->setMinimumWidth(fontMetrics().averageCharWidth() * 44);
}

void BackupPage::BuildOptions() {
  group_options_ = Named(new QGroupBox("Options", this), "GroupOption");
  QWidget* g = group_options_;
  use_password_ = Named(new QCheckBox("Use password protect Zip file:", g), "CheckBoxPassword");
  keyring_ = Named(new QCheckBox("Keep the password in the keyring", g), "CheckBoxKeyring");
  SetAccessible(keyring_, "Keep the password in the keyring",
                "The password is kept in the desktop keyring instead of the project file");
  password_label_ = new QLabel("Enter Password:", g);
  password_ = Named(new QLineEdit(g), "EditPassword");
  UseStarPasswordCharacter(password_);
  password_label_->setBuddy(password_);
  confirm_label_ = new QLabel("Retype Password:", g);
  confirm_password_ = Named(new QLineEdit(g), "EditConfirmPassword");
  UseStarPasswordCharacter(confirm_password_);
  confirm_label_->setBuddy(confirm_password_);
  encryption_label_ = new QLabel("Encryption:", g);
  encryption_aes_ = Named(new QRadioButton("AES-256", g), "RadioAes256");
  encryption_zipcrypto_ = Named(new QRadioButton("Traditional", g), "RadioZipCrypto");
  // Each radio's toggled signal fires both when it is turned off and when it is turned on. The
  // handlers below write only on true, so a switch sets encryption once, to the newly chosen
  // cipher.
  auto* ciphers = new QButtonGroup(g);
  ciphers->addButton(encryption_aes_);
  ciphers->addButton(encryption_zipcrypto_);
  store_paths_ = Named(new QCheckBox("Save full path information to Zip", g), "CheckBoxpath");
  use_comment_ = Named(new QCheckBox("Add comment:", g), "CheckBoxcomment");
  comment_ = Named(new QLineEdit(g), "Editcomment");
  SetAccessible(comment_, "Comment", "The comment of the Zip file");
  auto* level_label = new QLabel("Compression ratio:", g);
  pack_level_ = SpinBox(g, "Trackbar1", app::kMinPackLevel, app::kMaxPackLevel);
  pack_level_->setToolTip("A value of 9 has the highest compression ratio");
  level_label->setBuddy(pack_level_);
  auto* keep_label = new QLabel("Only keep the last ", g);
  keep_count_ = SpinBox(g, "spStore", app::kMinKeepCount, app::kMaxKeepCount);
  keep_label->setBuddy(keep_count_);
  auto* keep_tail = new QLabel("backups", g);
  SetAccessible(keep_count_, "Only keep the last", "Number of backups kept; the oldest are deleted beyond it");
  verify_after_backup_ = Named(new QCheckBox("Verify after backup", g), "CheckBoxVerify");
  verify_after_backup_->setToolTip("Read each new archive back and check every file before older backups are deleted");
  auto* verify_days_label = new QLabel("Check older backups every ", g);
  verify_days_ = SpinBox(g, "spVerifyDays", app::kMinVerifyDays, app::kMaxVerifyDays);
  verify_days_label->setBuddy(verify_days_);
  auto* verify_days_tail = new QLabel("days (0: never)", g);
  SetAccessible(verify_days_, "Check older backups every",
                "Days after which a scheduled backup also checks the newest older archive; 0 never");

  connect(use_password_, &QCheckBox::toggled, this, [this](bool on) {
    Fields().use_password = on;
    UpdateInnerStates();
  });
  connect(keyring_, &QCheckBox::toggled, this, [this](bool on) { Fields().password_in_keyring = on; });
  // Each keystroke stores the whole text, converted by S, in the panel's fields; the retyped
  // password goes to its own field.
  connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) { Fields().password = S(text); });
  connect(confirm_password_, &QLineEdit::textChanged, this,
          [this](const QString& text) { Fields().confirm_password = S(text); });
  connect(encryption_aes_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Fields().encryption = app::EncryptionKind::kAes256;
  });
  connect(encryption_zipcrypto_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Fields().encryption = app::EncryptionKind::kZipCrypto;
  });
  connect(store_paths_, &QCheckBox::toggled, this, [this](bool on) { Fields().store_paths = on; });
  connect(use_comment_, &QCheckBox::toggled, this, [this](bool on) {
    Fields().use_comment = on;
    UpdateInnerStates();
  });
  connect(comment_, &QLineEdit::textChanged, this, [this](const QString& text) { Fields().comment = S(text); });
  connect(pack_level_, &QSpinBox::valueChanged, this, [this](int value) { Fields().pack_level = value; });
  connect(keep_count_, &QSpinBox::valueChanged, this, [this](int value) { Fields().keep_count = value; });
  connect(verify_after_backup_, &QCheckBox::toggled, this, [this](bool on) { Fields().verify_after_backup = on; });
  connect(verify_days_, &QSpinBox::valueChanged, this, [this](int value) { Fields().verify_days = value; });

  // The grid has four columns: the password and confirm rows use them as two label and field
  // pairs, and the later rows span all four.
  auto* grid = new QGridLayout(g);
  grid->addWidget(use_password_, 0, 0, 1, 2);
  grid->addWidget(keyring_, 0, 2, 1, 2);
  grid->addWidget(password_label_, 1, 0);
  grid->addWidget(password_, 1, 1);
  grid->addWidget(confirm_label_, 1, 2);
  grid->addWidget(confirm_password_, 1, 3);
  auto* cipher_row = new QHBoxLayout;
  cipher_row->addWidget(encryption_aes_);
  cipher_row->addWidget(encryption_zipcrypto_);
  cipher_row->addStretch();
  grid->addWidget(encryption_label_, 2, 0);
  grid->addLayout(cipher_row, 2, 1, 1, 3);
  grid->addWidget(store_paths_, 3, 0, 1, 4);
  grid->addWidget(use_comment_, 4, 0);
  grid->addWidget(comment_, 4, 1, 1, 3);
  auto* level_row = new QHBoxLayout;
  level_row->addWidget(level_label);
  level_row->addWidget(pack_level_);
  level_row->addSpacing(fontMetrics().averageCharWidth() * 3);
  level_row->addWidget(keep_label);
  level_row->addWidget(keep_count_);
  level_row->addWidget(keep_tail);
  level_row->addStretch();
  grid->addLayout(level_row, 5, 0, 1, 4);
  auto* verify_row = new QHBoxLayout;
  verify_row->addWidget(verify_after_backup_);
  verify_row->addSpacing(fontMetrics().averageCharWidth() * 3);
  verify_row->addWidget(verify_days_label);
  verify_row->addWidget(verify_days_);
  verify_row->addWidget(verify_days_tail);
  verify_row->addStretch();
  grid->addLayout(verify_row, 6, 0, 1, 4);
}

void BackupPage::BuildSchedule() {
  group_schedule_ = Named(new QGroupBox("Schedule", this), "GroupSche");
  QWidget* g = group_schedule_;
  schedule_none_ = Named(new QRadioButton("None", g), "radioNone");
  schedule_once_ = Named(new QRadioButton("Daily once at", g), "radioOnce");
  schedule_daily_ = Named(new QRadioButton("Daily every", g), "radioDaily");
  schedule_weekly_ = Named(new QRadioButton("Weekly every on", g), "radioWeekly");
  auto* kinds = new QButtonGroup(g);
  for (QRadioButton* radio : {schedule_none_, schedule_once_, schedule_daily_, schedule_weekly_})
    kinds->addButton(radio);
  schedule_time_ = Named(NewTimeEdit(g), "DateTimePicker1");
  schedule_minutes_ = SpinBox(g, "SpinEditNumber", app::kMinMinutes, app::kMaxMinutes);
  minutes_label_ = Named(new QLabel("minutes", g), "cbhour");
  schedule_weekday_ = Named(new QComboBox(g), "cbWeekly");
  // The combo's items follow the order of kWeekdayNames, so an item index is the value stored in
  // schedule_weekday.
  for (std::string_view day : app::kWeekdayNames) schedule_weekday_->addItem(QString::fromUtf8(day.data(), day.size()));
  SetAccessible(schedule_time_, "Daily once at");
  SetAccessible(schedule_minutes_, "Daily every (minutes)");
  SetAccessible(schedule_weekday_, "Weekly every on");

  // A change of schedule kind reloads the whole page through Load, so every control and enabled
  // state shows the panel's fields after the panel has handled the change.
  ConnectScheduleKinds(this, {schedule_none_, schedule_once_, schedule_daily_, schedule_weekly_}, app_->Panel(),
                       [this] { Load(); });
  connect(schedule_time_, &QTimeEdit::timeChanged, this,
          [this](const QTime& time) { Fields().schedule_time = FromQTime(time); });
  connect(schedule_minutes_, &QSpinBox::valueChanged, this, [this](int value) { Fields().schedule_minutes = value; });
  // currentIndexChanged reports -1 when the combo loses its selection; that is never stored as a
  // weekday.
  connect(schedule_weekday_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) Fields().schedule_weekday = index;
  });

  auto* grid = new QGridLayout(g);
  grid->addWidget(schedule_none_, 0, 0);
  grid->addWidget(schedule_once_, 1, 0);
  grid->addWidget(schedule_time_, 1, 1);
  grid->addWidget(schedule_daily_, 2, 0);
  auto* minutes_row = new QHBoxLayout;
  minutes_row->addWidget(schedule_minutes_);
  minutes_row->addWidget(minutes_label_);
  minutes_row->addStretch();
  grid->addLayout(minutes_row, 2, 1);
  grid->addWidget(schedule_weekly_, 3, 0);
  grid->addWidget(schedule_weekday_, 3, 1);
  // What the schedule has done and will do; shown in edit mode too, never edited.
  last_run_ = Named(new QLabel(g), "labelLastRun");
  next_run_ = Named(new QLabel(g), "labelNextRun");
  // The run labels can be selected for copying and wrap long text instead of widening the group.
  for (QLabel* label : {last_run_, next_run_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
  }
  grid->addWidget(Named(new QLabel("Last run:", g), "labelLastRunCaption"), 4, 0);
  grid->addWidget(last_run_, 4, 1, 1, 2);
  grid->addWidget(Named(new QLabel("Next run:", g), "labelNextRunCaption"), 5, 0);
  grid->addWidget(next_run_, 5, 1, 1, 2);
  // Column 2 takes the spare width, so the value columns keep their natural size.
  grid->setColumnStretch(2, 1);
  // Tab goes row by row: each kind, then its value.
  SetTabOrder({schedule_none_, schedule_once_, schedule_time_, schedule_daily_, schedule_minutes_, schedule_weekly_,
               schedule_weekday_});
}

void BackupPage::Load() {
  const app::ProjectFields& f = app_->Panel().Fields();
  // findChildren searches recursively, so every nested input, the entry lists included, is
  // blocked. The blockers release in their destructors when Load returns, after UpdateInnerStates
  // has run.
  const QList<QWidget*> inputs = findChildren<QWidget*>();
  std::vector<std::unique_ptr<QSignalBlocker>> blocks;
  for (QWidget* w : inputs) blocks.push_back(std::make_unique<QSignalBlocker>(w));

  // The lists receive pointers into the panel's mutable fields and edit those vectors in place.
  include_->SetEntries(&app_->Panel().MutableFields().include_entries);
  exclude_->SetEntries(&app_->Panel().MutableFields().exclude_entries);
  add_newer_->setChecked(f.newer_than);
  threshold_date_->setDate(ToQDate(f.threshold_date));
  threshold_time_->setTime(ToQTime(f.threshold_time));
  use_last_backup_->setChecked(f.threshold_follows_last_backup);
  recurse_->setChecked(f.recurse);

  // The text is compared before setText because QLineEdit::setText moves the cursor to the end and
  // clears the undo history; an unchanged field keeps both.
  if (prefix_->text() != Q(f.prefix)) prefix_->setText(Q(f.prefix));
  suffix_none_->setChecked(f.suffix_kind == app::SuffixKind::kNone);
  suffix_date_->setChecked(f.suffix_kind == app::SuffixKind::kDate);
  suffix_number_->setChecked(f.suffix_kind == app::SuffixKind::kNumber);
  next_number_->setValue(f.next_number);
  number_step_->setValue(f.number_step);
  ShowArchiveName();

  use_password_->setChecked(f.use_password);
  keyring_->setChecked(f.password_in_keyring);
  if (password_->text() != Q(f.password)) password_->setText(Q(f.password));
  if (confirm_password_->text() != Q(f.confirm_password)) confirm_password_->setText(Q(f.confirm_password));
  encryption_aes_->setChecked(f.encryption == app::EncryptionKind::kAes256);
  encryption_zipcrypto_->setChecked(f.encryption == app::EncryptionKind::kZipCrypto);
  store_paths_->setChecked(f.store_paths);
  use_comment_->setChecked(f.use_comment);
  if (comment_->text() != Q(f.comment)) comment_->setText(Q(f.comment));
  pack_level_->setValue(f.pack_level);
  keep_count_->setValue(f.keep_count);
  verify_after_backup_->setChecked(f.verify_after_backup);
  verify_days_->setValue(f.verify_days);

  schedule_none_->setChecked(f.schedule_kind == app::ScheduleKind::kNone);
  schedule_once_->setChecked(f.schedule_kind == app::ScheduleKind::kDailyOnce);
  schedule_daily_->setChecked(f.schedule_kind == app::ScheduleKind::kEveryMinutes);
  schedule_weekly_->setChecked(f.schedule_kind == app::ScheduleKind::kWeekly);
  schedule_time_->setTime(ToQTime(f.schedule_time));
  schedule_minutes_->setValue(f.schedule_minutes);
  // With no weekday stored, index -1 leaves the combo with no selection.
  schedule_weekday_->setCurrentIndex(f.schedule_weekday ? *f.schedule_weekday : -1);
  const app::RunStatus& runs = app_->Panel().Runs();
  last_run_->setText(QString::fromStdString(runs.LastRunText()));
  // The tooltip names the last archive, e.g. "Archive: " followed by its path, and is empty when
  // there is none.
  last_run_->setToolTip(runs.archive.empty() ? QString() : "Archive: " + QString::fromStdString(runs.archive));
  // The next run is worked out against the current time of the application's clock.
  next_run_->setText(QString::fromStdString(runs.NextRunText(app_->GetClock().Now())));
  // This runs last so the enabled states match the values just loaded.
  UpdateInnerStates();
}

// Only a differing text is set, and under its own blocker, so the update does not reach handlers
// connected to the field; this also holds when it is called outside Load.
void BackupPage::ShowArchiveName() {
  const QString name = Q(app_->Panel().Fields().archive_name);
  if (archive_name_->text() != name) {
    const QSignalBlocker block(archive_name_);
    archive_name_->setText(name);
  }
}

// Disabling a group box disables its children. Qt keeps a child's own disabled setting when the
// group is enabled again, so UpdateInnerStates reapplies the panel's rules inside the groups.
void BackupPage::SetGroupsEnabled(bool enabled) {
  groups_enabled_ = enabled;
  for (QGroupBox* group : {group_source_, group_destination_, group_options_, group_schedule_}) {
    group->setEnabled(enabled);
  }
  UpdateInnerStates();
}

// Each label is enabled together with the input it names, so a disabled input never sits next to
// an active caption.
void BackupPage::UpdateInnerStates() {
  const app::ProjectPanel& panel = app_->Panel();
  next_number_->setEnabled(panel.NumberFieldsEnabled());
  step_label_->setEnabled(panel.NumberFieldsEnabled());
  number_step_->setEnabled(panel.NumberFieldsEnabled());
  password_label_->setEnabled(panel.PasswordFieldsEnabled());
  password_->setEnabled(panel.PasswordFieldsEnabled());
  keyring_->setEnabled(panel.PasswordFieldsEnabled());
  confirm_label_->setEnabled(panel.PasswordFieldsEnabled());
  confirm_password_->setEnabled(panel.PasswordFieldsEnabled());
  encryption_label_->setEnabled(panel.PasswordFieldsEnabled());
  encryption_aes_->setEnabled(panel.PasswordFieldsEnabled());
  encryption_zipcrypto_->setEnabled(panel.PasswordFieldsEnabled());
  comment_->setEnabled(panel.CommentFieldEnabled());
  use_last_backup_->setEnabled(panel.UseLastBackupEnabled());
  threshold_date_->setEnabled(panel.ThresholdFieldsEnabled());
  threshold_time_->setEnabled(panel.ThresholdFieldsEnabled());
  schedule_time_->setEnabled(panel.ScheduleTimeEnabled());
  schedule_minutes_->setEnabled(panel.ScheduleMinutesEnabled());
  minutes_label_->setEnabled(panel.ScheduleMinutesEnabled());
  schedule_weekday_->setEnabled(panel.ScheduleWeekdayEnabled());
}

void BackupPage::FocusIncludeList() {
  // With an empty include list the focus stays where it was; otherwise the list takes the focus
  // and its first entry is selected.
  if (include_->List()->count() == 0) return;
  include_->List()->setFocus();
  include_->Select(0);
}

}  // namespace kzb::gui
