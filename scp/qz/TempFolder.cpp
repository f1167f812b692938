/*
 * Gives the platform's temporary folder path, or empty when there is none.
 */
#include "scp/qz/TempFolder.h"

#include "platform/win/Folders.h"

namespace qz {

std::string PrivateTempFolder() {
  const auto dir = win::TempFolder();
  return dir ? dir->string() : std::string();
}

}  // namespace qz
