/*
 * Computes a backup preview for the panel's project by following the run's steps. It composes the
 * archive name as the run does, resolves the include entries against the exclude entries to count
 * files and bytes, and gathers the names the resolver reports missing. It then calls retention in
 * preview mode for the archives it would delete.
 */
#include "app/runs/backup_preview.h"

#include "app/backup/retention.h"
#include "app/common/text_utils.h"
#include "app/project/archive_naming.h"
#include "app/runs/backup_run.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/path.h"
#include "zip/filelist/resolve_file_list.h"

namespace kzb::app {

BackupPreview PreviewBackup(Application& app) {
  ProjectPanel& panel = app.Panel();
  BackupPreview preview;
  // The name as the run composes it: a date stamp is taken now and made free the same way.
  if (panel.Fields().suffix_kind == SuffixKind::kDate) panel.RebuildArchiveName();
  const ProjectFields& fields = panel.Fields();
  preview.archive = platform::ExpandFileName(Trim(fields.archive_name));
  if (fields.suffix_kind == SuffixKind::kDate) preview.archive = FreeArchiveName(preview.archive);
  preview.archive_exists = platform::FileExists(preview.archive);
  preview.would_interrupt = preview.archive_exists && !app.Settings().overwrite_existing;

  std::vector<std::string> files;
  for (const std::string& entry : fields.include_entries) files.push_back(zip::FolderAsPattern(entry));
  zip::FileListContext context;
  context.recurse = fields.recurse;
  context.exclude_list = &fields.exclude_entries;
  context.zip_name = preview.archive;
  // Each path the resolver cannot find is collected here instead of ending the resolution.
  context.on_no_such_file = [&preview](const std::string& path) { preview.missing.push_back(path); };
  zip::ResolveFileList(files, context);
  const platform::DateTime threshold = fields.Threshold();
  for (const std::string& path : files) {
    // An empty entry, or a path ending in a separator (a folder), is not a file and is not
    // counted.
    if (path.empty() || platform::IsPathSeparator(path.back())) continue;
    // NewerThanFilter is true for a file written before the threshold, so that file is left out.
    if (fields.newer_than && BackupRun::NewerThanFilter(path, threshold)) continue;
    ++preview.files;
    // A file that vanished after resolution is still counted but adds no bytes.
    if (platform::FileExists(path)) preview.bytes += platform::FileSize(path);
  }

  RetentionProject project;
  project.name = Trim(app.Projects().SelectedName());
  project.suffix_kind = fields.suffix_kind;
  project.keep_count = fields.keep_count;
  project.destination = ResolvedDestination(fields.save_path);
  project.prefix = Trim(fields.prefix);
  platform::IniFile store = app.StoreNumberFile();
  preview.would_delete = ApplyRetention(store, project, preview.archive, /*preview=*/true);
  return preview;
}

}  // namespace kzb::app
