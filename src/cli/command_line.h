// The words of kzb's command line before the parser sees them: `kzb help [COMMAND]` becomes the help
// option, an unknown command is named with the closest known one, and options that belong to every command
// (--json) may stand before the command as well as after it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kzb::cli {

// The known command closest to word (edit distance, at most a third of the word's length plus one);
// empty when none is close.
std::string ClosestCommand(const std::string& word, const std::vector<std::string>& commands);

// Rewrites args (args[0] is the program) for the parser. Returns an exit status when the command line is
// settled here (an unknown command, reported on err), nothing when the parser takes over.
std::optional<int> PrepareArguments(std::vector<std::string>& args, const std::vector<std::string>& commands,
                                    std::ostream& err);

}  // namespace kzb::cli
