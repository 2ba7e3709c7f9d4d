// Secrets kept by the desktop's own keyring instead of in the program's files: the Secret Service (through
// libsecret) on Linux and the Credential Manager on Windows. posix/secret_store.cpp and
// windows/secret_store.cpp implement the system store; tests put a fake behind the same interface.
//
// An item belongs to one project of one data folder: it is labelled with the program's and the project's
// name, and found by the attributes program, data folder and project. Nothing here ever falls back to
// another place for a secret: a keyring that cannot be reached, stays locked or fails raises ESecretStore.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kzb::platform {

enum class SecretFailure {
  kUnavailable,  // no keyring service (no session bus, no Secret Service on it)
  kLocked,       // the keyring stays locked: unlocking was refused, cancelled or could not be asked for
  kFailed,       // any other failure of the service (it went away during the call, refused the item, ...)
};

class ESecretStore : public std::runtime_error {
 public:
  ESecretStore(SecretFailure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  SecretFailure Failure() const { return failure_; }

 private:
  SecretFailure failure_;
};

// The label of a project's item, as the keyring's own manager shows it.
std::string SecretLabel(const std::string& project);

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Whether a keyring service answers (it may still be locked). Never throws.
  virtual bool Reachable() = 0;
  // Creates or replaces the project's secret.
  virtual void Store(const std::string& data_dir, const std::string& project, const std::string& secret) = 0;
  // The project's secret; nullopt when the keyring holds none for it.
  virtual std::optional<std::string> Fetch(const std::string& data_dir, const std::string& project) = 0;
  // Deletes the project's secret; false when there was none.
  virtual bool Remove(const std::string& data_dir, const std::string& project) = 0;
  // The projects of the data folder that have an item, in no particular order. Needs no unlocking.
  virtual std::vector<std::string> Projects(const std::string& data_dir) = 0;
};

// The system's keyring: the Secret Service on the session bus, or the Credential Manager on Windows.
std::unique_ptr<SecretStore> OpenSystemSecretStore();

}  // namespace kzb::platform
