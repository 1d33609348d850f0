#include "core/base/package_file_system.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/zip_crypto.h"

namespace zr {

namespace {

constexpr int32_t kChunk = 16 * 1024;
constexpr uint32_t kFlagEncrypted = 0x1;
constexpr uint32_t kFlagStrongEncryption = 0x40;
constexpr uint32_t kFlagUtf8Name = 0x800;

struct EntrySource {
    std::string diskPath;
    WString packageName;
    uint64_t directoryOffset = 0;
    uint64_t number = 0;
    std::string password;
    bool quiet = false;  // no log lines (the password check)
};

// One entry of a package, read through a zip handle of its own. Protected entries are read raw,
// decrypted here and inflated with zlib. Every byte delivered goes into a running CRC, checked
// against the directory's when the end is reached.
class PackageEntryStream : public Stream {
public:
    enum class OpenResult { Ok, Failed, WrongPassword };

    PackageEntryStream(WStringView name, EntrySource source) : Stream(name, -1), source_(std::move(source)) {
        zip_ = unzOpen64(source_.diskPath.c_str());
        if (!zip_) {
            if (!source_.quiet) LogMessage("FileSystem: cannot open package ^1%s^7", source_.packageName);
            return;
        }
        int32_t size = -1;
        result_ = OpenEntry(&size);
        if (result_ == OpenResult::Ok) size_ = size;
    }

    ~PackageEntryStream() override {
        CloseEntry();
        if (zip_) unzClose(zip_);
    }

    OpenResult GetOpenResult() const { return result_; }
    // Whether the whole entry was read and its CRC matched.
    bool CrcConfirmed() const { return crcChecked_ && crcOk_; }

    int32_t Tell() override { return size_ < 0 ? 0 : position_; }

    int32_t Seek(int32_t offset, int32_t origin) override {
        if (size_ < 0) return 0;
        int64_t base = origin == kFromStart     ? 0
                       : origin == kFromCurrent ? position_
                       : origin == kFromEnd     ? size_
                                                : -1;
        if (base < 0) return -1;
        int64_t target = base + offset;
        if (target < 0 || target > size_) return -1;
        if (target < position_ || !entryOpen_) {
            // The data only reads forwards: start again and read up to the target.
            CloseEntry();
            int32_t size = 0;
            if (OpenEntry(&size) != OpenResult::Ok || size != size_) {
                CloseEntry();
                failed_ = true;
                return -1;
            }
        }
        uint8_t scratch[kChunk];
        while (position_ < target) {
            int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunk, target - position_));
            if (Read(scratch, want) != want) return -1;
        }
        return 0;
    }

    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (size_ < 0 || !entryOpen_ || damaged_) {
            std::memset(buffer, 0, static_cast<size_t>(count));
            return 0;
        }
        int32_t left = size_ - position_;
        if (count > left) count = left;
        if (count == 0) return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        int32_t n = ReadDecoded(out, count);
        if (n < 0) {
            ReportDamage();
            return 0;
        }
        crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(n)));
        position_ += n;
        if (n < count) {
            ReportDamage();  // the data ends before the size the directory gives
        } else if (position_ == size_ && !crcChecked_) {
            crcChecked_ = true;
            crcOk_ = crc_ == expectedCrc_;
            if (!crcOk_) ReportDamage();
        }
        return n;
    }

private:
    OpenResult OpenEntry(int32_t* size) {
        unz64_file_pos pos;
        pos.pos_in_zip_directory = source_.directoryOffset;
        pos.num_of_file = source_.number;
        unz_file_info64 info;
        if (unzGoToFilePos64(zip_, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            Note("FileSystem: ^1%s^7 in package %s cannot be found (damaged package)");
            return OpenResult::Failed;
        }
        if (info.uncompressed_size > 0x7FFFFFFF) {
            Note("FileSystem: ^1%s^7 in package %s is too large to read (2 GB or more)");
            return OpenResult::Failed;
        }
        expectedCrc_ = static_cast<uint32_t>(info.crc);
        method_ = static_cast<uint32_t>(info.compression_method);
        encrypted_ = (info.flag & kFlagEncrypted) != 0;
        if (!encrypted_) {
            if (unzOpenCurrentFile(zip_) != UNZ_OK) {
                Note("FileSystem: ^1%s^7 in package %s cannot be opened (damaged or unsupported)");
                return OpenResult::Failed;
            }
            entryOpen_ = true;
        } else {
            OpenResult r = OpenProtected(info);
            if (r != OpenResult::Ok) {
                CloseEntry();
                return r;
            }
        }
        position_ = 0;
        crc_ = 0;
        crcChecked_ = false;
        crcOk_ = false;
        damaged_ = false;
        *size = static_cast<int32_t>(info.uncompressed_size);
        return OpenResult::Ok;
    }

    OpenResult OpenProtected(const unz_file_info64& info) {
        if ((info.flag & kFlagStrongEncryption) || (method_ != 0 && method_ != Z_DEFLATED)) {
            Note("FileSystem: ^1%s^7 in package %s uses an unsupported encryption or compression");
            return OpenResult::Failed;
        }
        if (source_.password.empty()) {
            Note("FileSystem: ^1%s^7 in package %s is protected and no package password is set");
            return OpenResult::WrongPassword;
        }
        if (info.compressed_size < ZipDecrypter::kHeaderSize) {
            Note("FileSystem: ^1%s^7 in package %s is damaged");
            return OpenResult::Failed;
        }
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK) {
            Note("FileSystem: ^1%s^7 in package %s cannot be opened (damaged)");
            return OpenResult::Failed;
        }
        entryOpen_ = true;
        uint8_t header[ZipDecrypter::kHeaderSize];
        if (unzReadCurrentFile(zip_, header, ZipDecrypter::kHeaderSize) != ZipDecrypter::kHeaderSize) {
            Note("FileSystem: ^1%s^7 in package %s is damaged");
            return OpenResult::Failed;
        }
        decrypter_ = std::make_unique<ZipDecrypter>(source_.password);
        uint8_t check =
            ZipDecrypter::CheckByte(static_cast<uint32_t>(info.flag), static_cast<uint32_t>(info.crc),
                                    static_cast<uint32_t>(info.dosDate));
        if (!decrypter_->CheckHeader(header, check)) {
            Note("FileSystem: ^1%s^7 in package %s refused: wrong package password");
            return OpenResult::WrongPassword;
        }
        rawLeft_ = info.compressed_size - ZipDecrypter::kHeaderSize;
        if (method_ == Z_DEFLATED) {
            std::memset(&inflate_, 0, sizeof(inflate_));
            if (inflateInit2(&inflate_, -MAX_WBITS) != Z_OK) {
                Note("FileSystem: ^1%s^7 in package %s cannot be opened (out of memory)");
                return OpenResult::Failed;
            }
            inflating_ = true;
            streamEnd_ = false;
            input_.resize(kChunk);
        }
        return OpenResult::Ok;
    }

    void CloseEntry() {
        if (inflating_) inflateEnd(&inflate_);
        inflating_ = false;
        if (entryOpen_) unzCloseCurrentFile(zip_);
        entryOpen_ = false;
        decrypter_.reset();
    }

    // Encrypted bytes of a protected entry, decrypted. -1 on a read error or an early end.
    int32_t ReadRaw(uint8_t* out, int32_t count) {
        int32_t n = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(count), rawLeft_));
        if (n == 0) return 0;
        int r = unzReadCurrentFile(zip_, out, static_cast<unsigned>(n));
        if (r <= 0) return -1;
        decrypter_->Decrypt(out, static_cast<size_t>(r));
        rawLeft_ -= static_cast<uint64_t>(r);
        return r;
    }

    // Up to count bytes of the entry's data; -1 when the data is damaged.
    int32_t ReadDecoded(uint8_t* out, int32_t count) {
        if (!encrypted_) {
            int r = unzReadCurrentFile(zip_, out, static_cast<unsigned>(count));
            return r < 0 ? -1 : r;
        }
        if (method_ == 0) return ReadRaw(out, count);
        inflate_.next_out = out;
        inflate_.avail_out = static_cast<uInt>(count);
        while (inflate_.avail_out > 0 && !streamEnd_) {
            if (inflate_.avail_in == 0) {
                if (rawLeft_ == 0) break;
                int32_t r = ReadRaw(input_.data(), kChunk);
                if (r <= 0) return -1;
                inflate_.next_in = input_.data();
                inflate_.avail_in = static_cast<uInt>(r);
            }
            int z = inflate(&inflate_, Z_NO_FLUSH);
            if (z == Z_STREAM_END) {
                streamEnd_ = true;
            } else if (z == Z_BUF_ERROR) {
                if (inflate_.avail_in > 0) return -1;  // no progress with input and room: give up
            } else if (z != Z_OK) {
                return -1;
            }
        }
        return count - static_cast<int32_t>(inflate_.avail_out);
    }

    void ReportDamage() {
        damaged_ = true;
        failed_ = true;
        if (reported_) return;
        reported_ = true;
        Note("FileSystem: ^1%s^7 in package %s is damaged (its data does not read back intact)");
    }

    void Note(const char* format) {
        if (!source_.quiet) LogMessage(format, name_, source_.packageName);
    }

    EntrySource source_;
    unzFile zip_ = nullptr;
    OpenResult result_ = OpenResult::Failed;
    bool entryOpen_ = false;
    bool encrypted_ = false;
    uint32_t method_ = 0;
    uint32_t expectedCrc_ = 0;
    int32_t position_ = 0;
    uint32_t crc_ = 0;
    bool crcChecked_ = false;
    bool crcOk_ = false;
    bool damaged_ = false;
    bool reported_ = false;

    // Protected entries.
    std::unique_ptr<ZipDecrypter> decrypter_;
    uint64_t rawLeft_ = 0;
    z_stream inflate_{};
    bool inflating_ = false;
    bool streamEnd_ = false;
    std::vector<uint8_t> input_;
};

WString NormalizeName(WStringView name) {
    WString n(name);
    std::replace(n.begin(), n.end(), u'/', u'\\');
    return n;
}

}  // namespace

PackageFileSystem::PackageFileSystem(const std::string& diskPath, std::string password,
                                     WStringView displayName)
    : diskPath_(diskPath),
      password_(std::move(password)),
      name_(displayName.empty() ? FromUtf8(diskPath) : WString(displayName)) {
    unzFile zip = unzOpen64(diskPath_.c_str());
    if (!zip) {
        LogMessage("FileSystem: cannot open package ^1%s^7 (missing, not a zip file, or damaged)", name_);
        return;
    }
    open_ = true;
    unz_global_info64 global;
    int r = unzGetGlobalInfo64(zip, &global);
    if (r == UNZ_OK) r = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zip);
    std::vector<char> nameBytes;
    while (r == UNZ_OK) {
        unz_file_info64 info;
        r = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (r != UNZ_OK) break;
        nameBytes.assign(info.size_filename + 1, '\0');
        r = unzGetCurrentFileInfo64(zip, &info, nameBytes.data(), static_cast<uLong>(nameBytes.size()),
                                    nullptr, 0, nullptr, 0);
        if (r != UNZ_OK) break;
        unz64_file_pos pos;
        r = unzGetFilePos64(zip, &pos);
        if (r != UNZ_OK) break;

        std::string_view raw(nameBytes.data(), strnlen(nameBytes.data(), info.size_filename));
        WString name = (info.flag & kFlagUtf8Name) ? FromUtf8(raw) : WidenString(raw);
        std::replace(name.begin(), name.end(), u'/', u'\\');
        if (!name.empty() && name.back() == u'\\') name.pop_back();
        Entry entry;
        entry.directoryOffset = pos.pos_in_zip_directory;
        entry.number = pos.num_of_file;
        entry.size = static_cast<int64_t>(info.uncompressed_size);
        entry.encrypted = (info.flag & kFlagEncrypted) != 0;
        for (;;) {
            size_t at = static_cast<size_t>(WideFindNoCase(name, u"_DELETED_"));
            if (at >= name.size()) break;
            name.erase(at, 9);
            entry.present = false;
        }
        if (!name.empty()) index_.emplace(std::move(name), entry);  // an earlier equal name stays
        r = unzGoToNextFile(zip);
    }
    if (r != UNZ_END_OF_LIST_OF_FILE)
        LogMessage("FileSystem: the directory of package ^1%s^7 is damaged; %d entries were read", name_,
                   static_cast<int32_t>(index_.size()));
    unzClose(zip);
}

const PackageFileSystem::Entry* PackageFileSystem::Lookup(WStringView name) const {
    auto it = name.find(u'/') == WStringView::npos ? index_.find(name) : index_.find(NormalizeName(name));
    return it == index_.end() ? nullptr : &it->second;
}

bool PackageFileSystem::FileExists(WStringView name) {
    return Lookup(name) != nullptr;
}

bool PackageFileSystem::PasswordConfirmed() {
    std::call_once(passwordOnce_, [this] {
        // The smallest protected entry of four bytes or more (a CRC over fewer bytes proves little),
        // else the largest protected one.
        const std::pair<const WString, Entry>* chosen = nullptr;
        for (const auto& item : index_) {
            const Entry& e = item.second;
            if (!e.encrypted) continue;
            if (!chosen) {
                chosen = &item;
                continue;
            }
            int64_t c = chosen->second.size;
            bool better = c < 4 ? e.size > c : (e.size >= 4 && e.size < c);
            if (better) chosen = &item;
        }
        if (!chosen) {
            passwordOk_ = true;
            return;
        }
        EntrySource source{diskPath_, name_, chosen->second.directoryOffset, chosen->second.number,
                           password_, true};
        PackageEntryStream stream(chosen->first, std::move(source));
        if (stream.GetSize() >= 0) {
            std::vector<uint8_t> buffer(kChunk);
            while (stream.Read(buffer.data(), kChunk) > 0) {
            }
        }
        passwordOk_ = stream.CrcConfirmed();
        if (!passwordOk_)
            LogMessage("FileSystem: the package password does not open ^1%s^7 in package %s", chosen->first,
                       name_);
    });
    return passwordOk_;
}

Stream* PackageFileSystem::Open(WStringView name) {
    const Entry* entry = Lookup(name);
    if (!entry) return nullptr;
    if (entry->encrypted) {
        if (password_.empty()) {
            LogMessage("FileSystem: ^1%s^7 in package %s is protected and no package password is set", name,
                       name_);
            return nullptr;
        }
        if (!PasswordConfirmed()) {
            LogMessage("FileSystem: ^1%s^7 in package %s refused: wrong package password", name, name_);
            return nullptr;
        }
    }
    EntrySource source{diskPath_, name_, entry->directoryOffset, entry->number, password_, false};
    auto* stream = new PackageEntryStream(name, std::move(source));
    if (stream->GetSize() < 0) {
        delete stream;
        return nullptr;
    }
    return stream;
}

void PackageFileSystem::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    WString pf, pb, pe;
    SplitPackageName(NormalizeName(pattern), &pf, &pb, &pe);
    // Names that file systems mounted earlier listed already (compared up to their NUL).
    std::set<WString, LessNoCase> earlier(list.begin(), list.end());
    WString nf, nb, ne;
    for (const auto& item : index_) {
        SplitPackageName(item.first, &nf, &nb, &ne);
        if (!WideEqualsNoCase(pf, nf) || !WildcardMatchSimple(pb, nb) || !WildcardMatchSimple(pe, ne))
            continue;
        WString result = keepFolders ? item.first : item.first.substr(nf.size());
        if (earlier.count(result)) continue;
        result += u'\0';
        result += item.second.present ? u'1' : u'0';
        list.push_back(std::move(result));
    }
}

}  // namespace zr
