#include "desktop/launcher/launcher.hpp"

#include <cstdlib>

namespace vindle::desktop::launcher {

void run(std::optional<std::string>, std::optional<std::filesystem::path>, std::vector<std::string>,
         const std::string&) {
    log("The game launcher is not part of this build yet; give a movie to play (see --help)");
    std::exit(1);
}

}  // namespace vindle::desktop::launcher
