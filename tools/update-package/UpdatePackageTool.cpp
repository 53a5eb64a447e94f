// The developers' update package tool (not installed with the application).
//
//   lq-update-package generate-keys <private key file>
//       makes an Ed25519 key pair, writes the private seed (base64) to a new file with mode 0600
//       and prints the public key, the text the application's configuration holds.
//   lq-update-package make <build folder> <package file> <private key file> <version>
//       writes a tar.gz of the build folder whose first entry is the manifest naming <version>,
//       signs its bytes and prints the signature and length that the update answer announces and
//       the version it must announce; the same three lines are written to <package file>.signature.

#include "UtilityPackage/Updater/UpdatePackageBuilder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

int usage() {
    std::cerr << "usage: lq-update-package generate-keys <private key file>\n"
                 "       lq-update-package make <build folder> <package file> <private key file> <version>\n";
    return 2;
}

bool writeNewPrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) std::cerr << path << ": cannot be written\n";
    return written;
}

int generateKeys(const std::string& privateKeyFile) {
    const Utility::UpdatePackageKeyPair pair = Utility::generateUpdatePackageKeyPair();
    if (!writeNewPrivateFile(privateKeyFile, pair.privateKey + "\n")) return 1;
    std::cout << "publicEDKey " << pair.publicKey << "\n";
    return 0;
}

int makePackage(const std::string& buildFolder, const std::string& packageFile, const std::string& privateKeyFile,
                const std::string& version) {
    std::ifstream keyInput(privateKeyFile);
    std::stringstream key;
    key << keyInput.rdbuf();
    if (!keyInput) {
        std::cerr << privateKeyFile << ": cannot be read\n";
        return 1;
    }
    Utility::writeUpdatePackage(buildFolder, packageFile, version);
    const Utility::UpdatePackageSummary summary = Utility::signUpdatePackage(packageFile, key.str());
    std::ostringstream lines;
    lines << "edSignature " << summary.edSignature << "\n"
          << "length " << summary.length << "\n"
          << "version " << version << "\n";
    std::ofstream(packageFile + ".signature", std::ios::trunc) << lines.str();
    std::cout << lines.str();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "generate-keys" && argc == 3) return generateKeys(argv[2]);
        if (command == "make" && argc == 6) return makePackage(argv[2], argv[3], argv[4], argv[5]);
        return usage();
    } catch (const Utility::UpdatePackageBuildError& error) {
        std::cerr << "lq-update-package: " << error.what() << (error.detail.empty() ? "" : ": ") << error.detail << "\n";
        return 1;
    }
}
