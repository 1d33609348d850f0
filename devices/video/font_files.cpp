/*
 * Keeps a process-wide list of registered font files with the faces FreeType found in each.
 * Registering resolves the path and reads the faces before the list is touched; removal and
 * listing work on the stored entries and open no file. One mutex guards the list in all three
 * public functions.
 */
#include "devices/video/font_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/log.h"

namespace zr {

namespace {

struct Registration {
    WString name;  // as registered (compared ignoring case)
    std::vector<RegisteredFontFace> faces;
};

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

// The caller must hold RegistryMutex for as long as it uses the returned reference.
std::vector<Registration>& Registrations() {
    static std::vector<Registration> r;
    return r;
}

// Reads the faces of a file; empty when FreeType cannot read it.
std::vector<RegisteredFontFace> ReadFaces(const std::string& diskPath) {
    std::vector<RegisteredFontFace> faces;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return faces;
    FT_Face probe = nullptr;
    // Face index -1 opens the file only to learn how many faces it holds; each is then opened by
    // its own index.
    if (FT_New_Face(library, diskPath.c_str(), -1, &probe) == 0) {
        const FT_Long count = probe->num_faces;
        FT_Done_Face(probe);
        for (FT_Long i = 0; i < count && i < 256; ++i) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, diskPath.c_str(), i, &face) != 0) continue;
            // Bitmap-only faces and faces without a family name are left out. A file with no
            // others counts as unreadable in RegisterFontFile.
            if (FT_IS_SCALABLE(face) && face->family_name) {
                RegisteredFontFace f;
                f.diskPath = diskPath;
                f.index = static_cast<int32_t>(i);
                f.family = FromUtf8(face->family_name);
                f.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
                f.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
                faces.push_back(std::move(f));
            }
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(library);
    return faces;
}

}  // namespace

bool RegisterFontFile(WStringView fileName) {
    std::string diskPath;
    if (fileName.empty() || !ResolveExistingPath(std::string(), fileName, &diskPath) ||
        !IsRegularFile(diskPath)) {
        LogDetail("Fonts: no font file %s to register", fileName);
        return false;
    }
    // Read before the lock is taken, so slow file access does not hold up other threads.
    std::vector<RegisteredFontFace> faces = ReadFaces(diskPath);
    if (faces.empty()) {
        LogWarning("Fonts: ^1%s^7 holds no font that can be read", fileName);
        return false;
    }
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registrations().push_back(Registration{WString(fileName), std::move(faces)});
    return true;
}

bool UnregisterFontFile(WStringView fileName) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<Registration>& r = Registrations();
    for (size_t i = 0; i < r.size(); ++i)
        if (WideEqualsNoCase(r[i].name, fileName)) {
            // Only the earliest match goes; the loop must end here because erase moves the later
            // entries.
            r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

std::vector<RegisteredFontFace> RegisteredFontFaces() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // A copy, so the caller can use it after the lock is released.
    std::vector<RegisteredFontFace> all;
    for (const Registration& r : Registrations())
        all.insert(all.end(), r.faces.begin(), r.faces.end());
    return all;
}

}  // namespace zr
