#include "installer/installer_state.h"

namespace installer {

InstallerState Installer;

std::string CutPath(std::string_view text) {
  return std::string(text.substr(0, PathLimit));
}

}  // namespace installer
