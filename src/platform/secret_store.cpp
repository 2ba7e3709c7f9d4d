/*
 * Builds a project's keyring item label from a fixed program prefix followed by the project name.
 */
#include "platform/secret_store.h"

namespace kzb::platform {

std::string SecretLabel(const std::string& project) {
  return "Kestrova ZIP Backup: " + project;
}

}  // namespace kzb::platform
