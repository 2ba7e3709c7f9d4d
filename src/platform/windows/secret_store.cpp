// The Credential Manager store: one generic credential per project, in the user's vault on this machine.
//
// The credential's target name carries the attributes: "Kestrova ZIP Backup|" + data folder + "|" +
// project. A Windows path holds no "|", so the first "|" after the data folder ends it and the rest is the
// project's name, whatever that contains. The secret is the password's UTF-8 bytes.
#include "platform/windows/win_util.h"  // windows.h, which wincred.h needs first

#include <wincred.h>

#include <cstring>

#include "platform/secret_store.h"

namespace kzb::platform {

namespace {

constexpr char kTargetPrefix[] = "Kestrova ZIP Backup|";

std::string Target(const std::string& data_dir, const std::string& project) {
  return kTargetPrefix + data_dir + "|" + project;
}

[[noreturn]] void Fail(const std::string& doing, DWORD error) {
  throw ESecretStore(SecretFailure::kFailed, "The Credential Manager failed (" + doing + "): " + win::ErrorText(error));
}

class CredentialStore final : public SecretStore {
 public:
  bool Reachable() override { return true; }

  void Store(const std::string& data_dir, const std::string& project, const std::string& secret) override {
    std::wstring target = win::Widen(Target(data_dir, project));
    std::wstring user = win::Widen(project);
    std::wstring comment = win::Widen(SecretLabel(project));
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) Fail("storing the password of project '" + project + "'", GetLastError());
  }

  std::optional<std::string> Fetch(const std::string& data_dir, const std::string& project) override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(win::Widen(Target(data_dir, project)).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) return std::nullopt;
      Fail("reading the password of project '" + project + "'", error);
    }
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
  }

  bool Remove(const std::string& data_dir, const std::string& project) override {
    if (CredDeleteW(win::Widen(Target(data_dir, project)).c_str(), CRED_TYPE_GENERIC, 0)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) return false;
    Fail("removing the password of project '" + project + "'", error);
  }

  std::vector<std::string> Projects(const std::string& data_dir) override {
    const std::string prefix = Target(data_dir, "");
    DWORD count = 0;
    PCREDENTIALW* credentials = nullptr;
    std::vector<std::string> projects;
    if (!CredEnumerateW(win::Widen(std::string(kTargetPrefix) + "*").c_str(), 0, &count, &credentials)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) return projects;
      Fail("listing the project passwords", error);
    }
    for (DWORD i = 0; i < count; ++i) {
      if (credentials[i]->Type != CRED_TYPE_GENERIC || credentials[i]->TargetName == nullptr) continue;
      const std::string target = win::Narrow(credentials[i]->TargetName);
      // Data folders are compared as Windows compares paths: without regard to letter case.
      if (target.size() > prefix.size() && _stricmp(target.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0) {
        projects.push_back(target.substr(prefix.size()));
      }
    }
    CredFree(credentials);
    return projects;
  }
};

}  // namespace

std::unique_ptr<SecretStore> OpenSystemSecretStore() {
  return std::make_unique<CredentialStore>();
}

}  // namespace kzb::platform
