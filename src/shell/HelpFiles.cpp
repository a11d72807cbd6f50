#include "shell/HelpFiles.h"

#include <filesystem>
#include <system_error>

#include "base/Error.h"
#include "base/FileIo.h"
#include "base/Translate.h"
#include "shell/Shell.h"

namespace brenvik {

std::string HelpFolder() {
    const std::string dataFolder = GetSpecialFolderPath(CSIDL_APPDATA);
    if (dataFolder.empty()) {
        // Without it the help files would land in the file system's root.
        throw Error(Tr("Cannot write the help files: the user's data folder is unknown"));
    }
    return dataFolder + "/Brenvik";
}

std::string HelpPagePath() {
    return HelpFolder() + "/index.htm";
}

void WriteHelpFiles(std::string_view page, std::string_view picture) {
    const std::string folder = HelpFolder();
    // A folder that cannot be made shows up as the failure to create the page below.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    WriteFileAtomically(folder + "/index.htm", page.data(), page.size());
    WriteFileAtomically(folder + "/quick1.gif", picture.data(), picture.size());
}

}  // namespace brenvik
