#include "platform/dos.h"

#include <algorithm>
#include <cstring>

#include "platform/run_end.h"

namespace platform {
namespace {

bool dos_name_char(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("#$%&'(){}!@^_-~`", c) != nullptr && c != '\0';
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "NAME.EXT" in upper case if `name` is a plain 8.3 file name, else empty.
std::string fit_8_3(const std::string& name)
{
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return {};
    if (dot != std::string::npos && ext.empty()) return {};
    for (char c : base + ext)
        if (!dos_name_char(c)) return {};
    std::string out;
    for (char c : name) out += upper(c);
    return out;
}

std::string pad(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

std::string trim(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// The 8.3 name of a directory entry, as a name is typed: "NAME.EXT", or "NAME".
std::string entry_name(const Dos::Entry& e)
{
    const std::string ext = trim(e.extension);
    return trim(e.name) + (ext.empty() ? "" : "." + ext);
}

}  // namespace

std::string dos_short_name(const std::string& host_name) { return fit_8_3(host_name); }

Dos::Dos(Drives& drives, FileSystem& fs, std::uint8_t default_drive)
    : drives_(drives), fs_(fs), default_drive_(default_drive)
{
    for (int drive = 0; drive < Drives::COUNT; ++drive)
        if (const std::string* dir = drives_.dir(drive)) fs_.remove_stale_temps(*dir);
}

Dos::~Dos()
{
    for (auto& [handle, file] : files_) discard(file);
}

void Dos::select_default_drive(std::uint8_t drive)
{
    if (drive < Drives::COUNT) default_drive_ = drive;
}

std::vector<Dos::Entry> Dos::directory(int drive) const
{
    std::vector<Entry> entries;
    const std::string* dir = drives_.dir(drive);
    if (!dir) return entries;
    const auto names = fs_.list_files(*dir);
    if (!names) return entries;
    const auto add = [&](const std::string& host_name, const std::string& fitted) {
        const auto dot = fitted.find('.');
        entries.push_back(Entry{host_name, pad(fitted.substr(0, dot), 8),
                                dot == std::string::npos ? "   " : pad(fitted.substr(dot + 1), 3)});
    };
    for (const std::string& host_name : *names) {
        bool has_alias = false;
        for (const auto& alias : drives_.aliases()) {
            if (alias.drive != drive || alias.host_name != host_name) continue;
            add(host_name, alias.short_name);
            has_alias = true;
        }
        const std::string fitted = fit_8_3(host_name);
        if (!has_alias && !fitted.empty()) add(host_name, fitted);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.name + a.extension != b.name + b.extension ? a.name + a.extension < b.name + b.extension
                                                            : a.host_name < b.host_name;
    });
    // Names that differ only in case are one file to DOS: keep the first.
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const Entry& a, const Entry& b) { return a.name == b.name && a.extension == b.extension; }),
        entries.end());
    return entries;
}

std::uint8_t Dos::search_first(const std::uint8_t* fcb)
{
    search_drive_ = fcb[0] == 0 ? default_drive_ : fcb[0] - 1;
    search_ = directory(search_drive_);
    search_next_ = 0;
    return search_next(fcb);
}

std::uint8_t Dos::search_next(const std::uint8_t* fcb)
{
    (void)fcb;  // the pattern of the program's searches is always all '?'
    if (search_next_ >= search_.size()) return 255;
    const Entry& e = search_[search_next_++];
    dta_[0] = static_cast<std::uint8_t>(search_drive_ + 1);
    std::memcpy(dta_.data() + 1, e.name.data(), 8);
    std::memcpy(dta_.data() + 9, e.extension.data(), 3);
    return 0;
}

bool Dos::resolve(const char* name, Resolved& out) const
{
    std::string s = name;
    int drive = default_drive_;
    if (s.size() >= 2 && s[1] == ':') {
        const char letter = upper(s[0]);
        if (letter < 'A' || letter > 'Z') return false;
        drive = letter - 'A';
        s = s.substr(2);
    }
    // As in DOS, a name ending in a point is the name with no extension: "SONG." is SONG.
    if (s.size() >= 2 && s.back() == '.' && s[s.size() - 2] != '.') s.pop_back();
    // A name never leaves its drive's directory: no separators, no "..", only 8.3 names.
    const std::string fitted = fit_8_3(s);
    const std::string* dir = drives_.dir(drive);
    if (fitted.empty() || !dir) return false;
    out.dir = *dir;
    out.upper_name = fitted;
    out.existing_host_name.clear();
    for (const Entry& e : directory(drive)) {
        if (entry_name(e) == fitted) {
            out.existing_host_name = e.host_name;
            return true;
        }
    }
    // No file of that name, but something else may stand under it whatever its case (a
    // directory, a named pipe, a link to nothing), which a save must not replace.
    const auto names = fs_.list_names(*dir);
    for (const std::string& host_name : names ? *names : std::vector<std::string>{})
        if (fit_8_3(host_name) == fitted && (out.existing_host_name.empty() || host_name < out.existing_host_name))
            out.existing_host_name = host_name;
    return true;
}

bool Dos::inside_a_drive(const std::string& path) const
{
    const std::string real = fs_.real_path(path);
    if (real.empty()) return true;  // leads nowhere: the create refuses it for that
    for (int drive = 0; drive < Drives::COUNT; ++drive) {
        const std::string* dir = drives_.dir(drive);
        std::string root = dir ? fs_.real_path(*dir) : "";
        if (root.empty()) continue;
        if (root.back() != '/') root += '/';
        if (real.compare(0, root.size(), root) == 0) return true;
    }
    return false;
}

int Dos::new_handle() const
{
    for (int h = 5; h < 5 + MAX_HANDLES; ++h)
        if (!files_.count(h)) return h;
    return -1;
}

int Dos::open(const char* name, std::uint8_t access)
{
    (void)access;  // read access only
    Resolved r;
    if (!resolve(name, r) || r.existing_host_name.empty()) return -1;
    const int handle = new_handle();
    if (handle < 0) return -1;
    const int fd = fs_.open_read(r.dir + "/" + r.existing_host_name);
    if (fd < 0) return -1;
    files_[handle] = OpenFile{fd, false, false, r.dir, "", ""};
    return handle;
}

int Dos::create(const char* name, std::uint8_t attribute)
{
    (void)attribute;
    Resolved r;
    if (!resolve(name, r)) return -1;
    const int handle = new_handle();
    if (handle < 0) return -1;
    OpenFile file;
    file.writing = true;
    const std::string path = r.dir + "/" + (r.existing_host_name.empty() ? r.upper_name : r.existing_host_name);
    // A link is saved through when it leads into the folder of a drive (an editor's habit);
    // one that leads out of them all is no roll file of the user's to write (a folder received
    // from someone else), though it may be read.
    if (!r.existing_host_name.empty() && !inside_a_drive(path)) return -1;
    file.fd = fs_.create_temp(path, file.temp_path, file.final_path);
    if (file.fd < 0) return -1;
    // The directory that the rename changes: the drive's, or that of the file a link leads to.
    const auto slash = file.final_path.rfind('/');
    file.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.final_path.substr(0, slash);
    files_[handle] = file;
    return handle;
}

int Dos::read(int handle, void* area, std::uint16_t count)
{
    auto it = files_.find(handle);
    if (it == files_.end() || it->second.writing) return -1;
    std::size_t done = 0;
    auto* p = static_cast<unsigned char*>(area);
    while (done < count) {  // DOS delivers the whole count unless the file ends
        const long n = fs_.read(it->second.fd, p + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

int Dos::write(int handle, const void* area, std::uint16_t count)
{
    auto it = files_.find(handle);
    if (it == files_.end() || !it->second.writing) return -1;
    OpenFile& file = it->second;
    if (file.failed) return -1;
    const long n = fs_.write(file.fd, area, count);
    if (n != static_cast<long>(count)) file.failed = true;
    return n < 0 ? -1 : static_cast<int>(n);
}

void Dos::discard(OpenFile& file)
{
    if (file.fd >= 0) fs_.close(file.fd);
    file.fd = -1;
    if (file.writing && !file.temp_path.empty()) fs_.remove(file.temp_path);
}

int Dos::close(int handle)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return -1;
    OpenFile file = it->second;
    files_.erase(it);
    if (!file.writing) return fs_.close(file.fd) ? 0 : -1;
    // The file is complete on disk before it takes the old file's place, and is renamed while
    // it is still open: its lock tells everyone else that it is being written until then.
    bool ok = !file.failed && fs_.sync(file.fd);
    if (ok) ok = fs_.rename(file.temp_path, file.final_path);
    const bool closed = fs_.close(file.fd);
    file.fd = -1;
    if (ok && !closed) return -1;  // in place, whole on disk, but the system says otherwise
    if (!ok) {
        fs_.remove(file.temp_path);
        return -1;
    }
    fs_.sync_dir(file.dir);
    return 0;
}

int Dos::device_information(int handle) const
{
    constexpr int CHARACTER_DEVICE = 0x80;                    // bit 7 of the device information word; clear for a file
    if (handle >= 0 && handle <= 4) return CHARACTER_DEVICE;  // the standard handles are the console
    return files_.count(handle) ? 0 : -1;
}

void Dos::terminate(std::uint8_t code) { throw RunEnded(RunEnded::Why::Terminated, code, "program terminated"); }

}  // namespace platform
