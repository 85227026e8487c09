// The fonts these tests see: fontconfig is pointed, before the application starts, at a folder
// of its own holding DejaVu Serif, DejaVu Sans Mono and, of DejaVu Sans, only its bold face, so
// that font lists are the same on every machine.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PrivateFonts {
public:
    PrivateFonts() {
        const fs::path source = "/usr/share/fonts/truetype/dejavu";
        folder = fs::temp_directory_path() /
                 ("morvane-dynamic-views-fonts-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "fonts");
        fs::create_directories(folder / "cache");
        for (const char* name : {"DejaVuSerif.ttf", "DejaVuSansMono.ttf", "DejaVuSans-Bold.ttf"})
            fs::copy_file(source / name, folder / "fonts" / name);
        std::ofstream conf(folder / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
             << "<fontconfig>\n  <dir>" << (folder / "fonts").string() << "</dir>\n"
             << "  <cachedir>" << (folder / "cache").string() << "</cachedir>\n"
             << "</fontconfig>\n";
        conf.close();
        ::setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
    }
    ~PrivateFonts() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

private:
    fs::path folder;
};

const PrivateFonts fonts;

} // namespace
