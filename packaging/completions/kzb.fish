# fish completion for kzb, the command line of Kestrova ZIP Backup: commands, their options, option
# values, project names (from `kzb projects`, in the data folder a --data-dir on the line names) and files.

# The projects of the data folder, name first on each line of `kzb projects`.
function __kzb_projects
    set -l tokens (commandline -opc)
    set -l dir
    for i in (seq 2 (count $tokens))
        switch $tokens[$i]
            case --data-dir
                if test $i -lt (count $tokens)
                    set dir --data-dir $tokens[(math $i + 1)]
                end
            case '--data-dir=*'
                set dir --data-dir (string replace -- --data-dir= '' $tokens[$i])
        end
    end
    $tokens[1] projects $dir 2>/dev/null | string split -f1 \t
end

set -l __kzb_commands pack list test extract projects show add edit rename copy delete log backup schedule archives entries restore settings password doctor verify help

complete -c kzb -f
complete -c kzb -s h -l help -d 'Show the help and exit'
complete -c kzb -s V -l version -d 'Show the version and exit'
complete -c kzb -l data-dir -x -a '(__fish_complete_directories)' -d 'Folder of project.ini, log.txt and StoreNumber.txt'
complete -c kzb -s q -l quiet -d 'No progress line'
complete -c kzb -l password-file -r -F -d 'Read the password from the first line of this file'
complete -c kzb -l json -d 'One JSON document'

complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a pack -d 'Create or update a ZIP archive'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a list -d 'List the entries of an archive'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a test -d 'Verify the CRC of every entry'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a extract -d 'Extract entries of an archive'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a projects -d 'List the projects'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a show -d 'Show every field of a project'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a add -d 'Add a project'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a edit -d 'Change fields of a project'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a rename -d 'Rename a project'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a copy -d 'Copy a project under a new name'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a delete -d 'Delete a project'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a log -d 'Show the activity log'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a backup -d 'Back up a project now'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a schedule -d 'Run the scheduler'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a archives -d 'List the ZIP archives of a folder'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a entries -d 'List the entries as Restore does'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a restore -d 'Restore an archive into a folder'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a settings -d 'Show or change the settings'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a password -d 'Keep a project password in the keyring or the file'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a doctor -d 'List keyring items of deleted projects'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a verify -d 'Read archives back and check them'
complete -c kzb -n "not __fish_seen_subcommand_from $__kzb_commands" -a help -d 'Show the help of kzb or a command'

complete -c kzb -n '__fish_seen_subcommand_from help' -a "$__kzb_commands"
complete -c kzb -n '__fish_seen_subcommand_from show edit rename copy delete backup verify' -a '(__kzb_projects)'
complete -c kzb -n '__fish_seen_subcommand_from pack list test extract entries restore verify' -F
complete -c kzb -n '__fish_seen_subcommand_from archives' -a '(__fish_complete_directories)'

# Options shared by several commands.
complete -c kzb -n '__fish_seen_subcommand_from pack test extract backup restore settings' -l threads -x -d 'Number of threads'
complete -c kzb -n '__fish_seen_subcommand_from pack test extract restore add edit verify' -l password -x -d 'Password'
complete -c kzb -n '__fish_seen_subcommand_from pack add edit' -l encryption -x -a 'aes256 zipcrypto' -d 'Cipher of the password'
complete -c kzb -n '__fish_seen_subcommand_from pack add edit' -l level -x -a '0 1 2 3 4 5 6 7 8 9' -d 'Compression level'
complete -c kzb -n '__fish_seen_subcommand_from pack add edit' -l no-paths -d 'Store names without their folders'
complete -c kzb -n '__fish_seen_subcommand_from pack add edit' -l comment -x -d 'Archive comment'
complete -c kzb -n '__fish_seen_subcommand_from pack add edit' -l exclude -r -d 'Leave out these files'
complete -c kzb -n '__fish_seen_subcommand_from extract restore' -l dest -x -a '(__fish_complete_directories)' -d 'Destination folder'
complete -c kzb -n '__fish_seen_subcommand_from extract restore' -l overwrite -x -a 'prompt always never newer older' -d 'What to do with existing files'
complete -c kzb -n '__fish_seen_subcommand_from extract restore' -l no-folders -d 'Every file into the destination itself'
complete -c kzb -n '__fish_seen_subcommand_from backup schedule' -l on-failure -x -d 'Command run when a backup fails'
complete -c kzb -n '__fish_seen_subcommand_from backup' -l dry-run -d 'Only show what the backup would do'
complete -c kzb -n '__fish_seen_subcommand_from archives settings' -l sort -x -a 'name size date' -d 'Sort column'

# pack
complete -c kzb -n '__fish_seen_subcommand_from pack' -l recurse -d 'Search subfolders'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l folders -d 'Add an entry for every folder searched'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l relative-to -x -a '(__fish_complete_directories)' -d 'Store paths relative to this folder'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l store -x -d 'Store matching files without compression'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l update -d 'Replace newer entries, add new files'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l freshen -d 'Only replace entries whose files are newer'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l replace -d 'Replace matching entries even when older'
complete -c kzb -n '__fish_seen_subcommand_from pack' -l volume-size -x -d 'Volumes of this many bytes'

# list, projects, show, log, archives, entries, settings
complete -c kzb -n '__fish_seen_subcommand_from log' -l clear -d 'Clear the log'
complete -c kzb -n '__fish_seen_subcommand_from delete' -s y -l yes -d 'Answer yes to the confirmation'
complete -c kzb -n '__fish_seen_subcommand_from restore' -l yes -d 'Answer yes to the questions'
complete -c kzb -n '__fish_seen_subcommand_from backup' -l ask -d 'Ask for confirmation first'
complete -c kzb -n '__fish_seen_subcommand_from schedule' -l once -d 'Run one tick now and end'
complete -c kzb -n '__fish_seen_subcommand_from archives' -l descending -d 'Sort in descending order'

# add and edit
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l include -r -d 'Files to back up'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l dest -x -a '(__fish_complete_directories)' -d 'Destination folder of the archives'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l prefix -x -d 'First part of every archive name'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l suffix -x -a 'none date number' -d 'What follows the prefix'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l next -x -d 'Next running number'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l step -x -d 'Added to the number after each backup'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l no-recurse -d 'Do not look in subfolders'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l ask-password -d 'Password asked on the terminal'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l keep -x -d 'Number of archives kept'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l no-verify -d 'Do not read each new archive back'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l verify-days -x -d 'Check the newest older archive every N days'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l verify -d 'Read each new archive back'
complete -c kzb -n '__fish_seen_subcommand_from verify' -l all -d 'Check the archives of every project'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l newer-than -x -d 'Only files modified at or after this time'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l since-last -d 'Only files modified since the last backup'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l daily -x -d 'Run every day at this time (HH:mm:ss)'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l every -x -d 'Run every N minutes'
complete -c kzb -n '__fish_seen_subcommand_from add edit' -l weekly -x -a 'Sunday Monday Tuesday Wednesday Thursday Friday Saturday' -d 'Run every week on this day'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l recurse -d 'Look for the files in subfolders too'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l paths -d 'Store full path information'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l no-password -d 'Do not encrypt the archives'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l no-comment -d 'Give the archives no comment'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l no-exclude -d 'Empty the exclude list'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l no-newer-than -d 'Take files of any age'
complete -c kzb -n '__fish_seen_subcommand_from edit' -l no-schedule -d 'Do not run unattended'

# settings
complete -c kzb -n '__fish_seen_subcommand_from settings' -l prompt-before-backup -x -a 'on off' -d 'Ask before a backup started by hand'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l pad-number -x -a 'on off' -d 'Pad running numbers with zeros'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l number-width -x -d 'Width of a padded number'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l existing -x -a 'overwrite skip' -d 'When the archive name exists'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l log-count -x -d 'Number of log entries kept'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l scheduling -x -a 'on off' -d "Run the projects' schedules"
complete -c kzb -n '__fish_seen_subcommand_from settings' -l start-with-system -x -a 'on off' -d 'Start the window with the session'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l start-minimized -x -a 'on off' -d 'Start the window minimised'
complete -c kzb -n '__fish_seen_subcommand_from settings' -l descending -x -a 'on off' -d 'Sort the archive listing descending'

# password, doctor
complete -c kzb -n '__fish_seen_subcommand_from password' -l to-keyring -x -a '(__kzb_projects)' -d 'Keep the password in the desktop keyring'
complete -c kzb -n '__fish_seen_subcommand_from password' -l to-file -x -a '(__kzb_projects)' -d 'Keep the password in project.ini'
complete -c kzb -n '__fish_seen_subcommand_from doctor' -l fix -d 'Remove the keyring items listed'
