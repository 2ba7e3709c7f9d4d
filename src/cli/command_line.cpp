#include "cli/command_line.h"

#include <algorithm>
#include <cstddef>

#include "cli/commands.h"

namespace kzb::cli {

namespace {

// Options that stand before the command and take the next word as their value.
bool TakesValue(const std::string& word) {
  return word == "--data-dir" || word == "--password-file";
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool IsCommand(const std::string& word, const std::vector<std::string>& commands) {
  return std::find(commands.begin(), commands.end(), word) != commands.end();
}

// Where the command stands in args (args.size() when there is none).
std::size_t CommandPosition(const std::vector<std::string>& args) {
  std::size_t k = 1;
  while (k < args.size()) {
    const std::string& word = args[k];
    if (word.empty() || word[0] != '-' || word == "-") return k;
    if (word == "--") break;  // what follows is for the parser to judge
    k += TakesValue(word) ? 2 : 1;
  }
  return args.size();
}

}  // namespace

std::string ClosestCommand(const std::string& word, const std::vector<std::string>& commands) {
  std::string best;
  std::size_t best_distance = word.size() / 3 + 2;
  for (const std::string& command : commands) {
    const std::size_t distance = EditDistance(word, command);
    if (distance < best_distance) {
      best_distance = distance;
      best = command;
    }
  }
  return best;
}

std::optional<int> PrepareArguments(std::vector<std::string>& args, const std::vector<std::string>& commands,
                                    std::ostream& err) {
  std::size_t at = CommandPosition(args);
  if (at >= args.size()) return std::nullopt;  // no command: the parser says what is missing
  if (args[at] == "help") {
    // `kzb help` is `kzb --help`; `kzb help COMMAND` is `kzb COMMAND --help`.
    std::vector<std::string> rewritten(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
    const bool names_one = at + 1 < args.size() && !args[at + 1].empty() && args[at + 1][0] != '-';
    if (names_one && !IsCommand(args[at + 1], commands)) {
      ++at;  // reported below like any unknown command
    } else {
      if (names_one) rewritten.push_back(args[at + 1]);
      rewritten.push_back("--help");
      args = rewritten;
      return std::nullopt;
    }
  }
  if (!IsCommand(args[at], commands)) {
    err << "kzb: unknown command '" << args[at] << "'\n";
    const std::string closest = ClosestCommand(args[at], commands);
    if (!closest.empty()) err << "Did you mean '" << closest << "'?\n";
    err << "Run 'kzb help' for the list of commands.\n";
    return kExitUsage;
  }
  // --json before the command belongs to the command.
  for (std::size_t k = 1; k < at;) {
    if (args[k] == "--json") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
      --at;
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(at + 1), "--json");
    } else {
      k += TakesValue(args[k]) ? 2 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace kzb::cli
