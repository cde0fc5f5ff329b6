/*
 * MediaFactory makes the files each lesson video needs under the content folder's www tree: an
 * ffmpeg test video, a seed file from SeedFileMaker and a preview picture. It makes them on demand
 * or in a background thread. Prepare must run first: it creates the folders, finds ffmpeg, links a
 * font and loads the swarm tag. EnsureVideo coordinates callers through m_states under m_mutex and
 * the m_changed condition, so one thread generates a given video while others wait for it. Files
 * are built in the work folder and renamed into www once complete. Stop sets m_stopping and joins
 * the background thread, and the destructor calls it.
 */
#include "server/MediaFactory.h"

#include "server/ChildProcess.h"
#include "server/SeedFileMaker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>

namespace
{

const char *kPalette[] = { "0x1f4e5f", "0x2d5a27", "0x5a3d27", "0x4a2d5a", "0x27435a", "0x5a2733" };

// Empty files count as missing, so a zero-byte leftover is made again.
bool FileExists(const std::string &path)
{
    struct stat info {
    };
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

long long FileSize(const std::string &path)
{
    struct stat info {
    };
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// An existing folder counts as success; errno is read only after mkdir has failed.
bool MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Hashes the id (sum*31 plus each byte, wrapping) into the palette, so a video gets the same
// colour in its picture and its video file on every run.
const char *ColourOf(const std::string &videoId)
{
    unsigned sum = 0;
    for (char c : videoId)
        sum = sum * 31 + static_cast<unsigned char>(c);
    return kPalette[sum % (sizeof kPalette / sizeof kPalette[0])];
}

const char *kFontCandidates[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
};

} // namespace

MediaFactory::MediaFactory(
    std::string contentDir, std::string filesBase, std::string announceUrl, SeedListener seedMade)
    : m_content(std::move(contentDir))
    , m_www(m_content + "/www")
    , m_work(m_content + "/work")
    , m_filesBase(std::move(filesBase))
    , m_announceUrl(std::move(announceUrl))
    , m_seedMade(std::move(seedMade))
    , m_log(m_content + "/work/ffmpeg.log")
{
}

MediaFactory::~MediaFactory() { Stop(); }

// The folders are created first because the font link and the swarm tag both live in the work
// folder.
bool MediaFactory::Prepare(std::string &error)
{
    for (const std::string &folder :
        { m_www, m_www + "/video", m_www + "/seed", m_www + "/picture", m_work }) {
        if (!MakeFolder(folder)) {
            error = "cannot create " + folder;
            return false;
        }
    }
    m_ffmpeg = ChildProcess::FindProgram("ffmpeg");
    if (m_ffmpeg.empty()) {
        error = "ffmpeg is not installed (it makes the demo lesson videos)";
        return false;
    }
    // ffmpeg runs inside the work folder and finds the font under a plain name
    // there, so that no path needs escaping inside a filter description.
    for (const char *candidate : kFontCandidates) {
        // The first readable candidate wins. If linking it fails, m_font stays empty and no other
        // candidate is tried.
        if (access(candidate, R_OK) == 0) {
            const std::string link = m_work + "/font.ttc";
            // Removes a link from an earlier run, since symlink refuses a path that already
            // exists.
            unlink(link.c_str());
            if (symlink(candidate, link.c_str()) == 0)
                m_font = "font.ttc";
            break;
        }
    }
    if (m_font.empty())
        std::fprintf(stderr, "No Chinese font found; video titles use the default font\n");
    return LoadSwarmTag(error);
}

bool MediaFactory::LoadSwarmTag(std::string &error)
{
    // Each school (each content folder) tags its seeds with its own random
    // mark, so two demo schools on one machine never share a swarm: local
    // peer discovery would otherwise hand one school's students the other
    // school's copies of the same lesson, bypassing its web seed.
    const std::string path = m_work + "/swarm-tag";
    {
        std::ifstream in(path);
        std::getline(in, m_swarmTag);
    }
    // A stored tag is kept when its first line has exactly 32 characters; otherwise 16 random
    // bytes become a new tag, each as two lowercase hex digits, e.g. 0x3f gives "3f".
    if (m_swarmTag.size() == 32)
        return true;
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[16] = {};
    if (!random.read(reinterpret_cast<char *>(bytes), sizeof bytes)) {
        error = "cannot read /dev/urandom";
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    m_swarmTag.clear();
    for (unsigned char byte : bytes) {
        m_swarmTag += kHex[byte >> 4];
        m_swarmTag += kHex[byte & 15];
    }
    if (!WriteText(path, m_swarmTag + "\n")) {
        error = "cannot write " + path;
        return false;
    }
    // Seeds made before the tag existed name another swarm.
    ForgetSeeds();
    return true;
}

// Seed files are deleted when either the files base or the announce URL differs from the previous
// values given; Generate writes m_announceUrl into each seed.
void MediaFactory::ForgetSeedsUnlessMadeFor(const std::string &previousBase, const std::string &previousAnnounce)
{
    if (previousBase == m_filesBase && previousAnnounce == m_announceUrl)
        return;
    ForgetSeeds();
}

void MediaFactory::ForgetSeeds()
{
    const std::string folder = m_www + "/seed";
    DIR *directory = opendir(folder.c_str());
    if (!directory)
        return;
    while (dirent *entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // Only names that end in ".torrent" and are longer than that suffix are removed; other
        // files in the folder stay.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".torrent") == 0)
            unlink((folder + "/" + name).c_str());
    }
    closedir(directory);
}

// Returns the info hashes of the seeds found on disk, in video order; videos without a seed are
// skipped, so the result can be shorter than videos.
std::vector<std::string> MediaFactory::ExistingSeedHashes(const std::vector<Video> &videos) const
{
    std::vector<std::string> hashes;
    for (const auto &video : videos) {
        const std::string seed = m_www + "/" + SeedPath(video.id);
        if (!FileExists(seed))
            continue;
        const std::string hash = SeedFileMaker::InfoHashOf(seed);
        if (hash.empty()) {
            // Made again when the video is next asked for.
            std::fprintf(stderr, "Seed file of video %s is unreadable; it is made again\n", video.id.c_str());
            unlink(seed.c_str());
        } else
            hashes.push_back(hash);
    }
    return hashes;
}

std::string MediaFactory::FontArgument() const
{
    // Ends with ':' so it can stand directly before the next drawtext option; when empty, drawtext
    // uses its default font.
    return m_font.empty() ? std::string() : "fontfile=" + m_font + ":";
}

// Control bytes and characters many file systems refuse become '_', byte by byte, so UTF-8 titles
// pass unchanged: "A/B:C" becomes "A_B_C.mp4". An empty result, "." or ".." falls back to the id.
std::string MediaFactory::NameInSeed(const Video &video)
{
    std::string name;
    for (char c : video.title) {
        const unsigned char byte = static_cast<unsigned char>(c);
        name += (byte < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"'
                    || c == '<' || c == '>' || c == '|')
            ? '_'
            : c;
    }
    if (name.empty() || name == "." || name == "..")
        name = video.id;
    return name + ".mp4";
}

bool MediaFactory::MakeMissingPictures(
    const std::vector<Video> &videos, const std::map<std::string, std::string> &captions)
{
    std::vector<const Video *> missing;
    for (const auto &video : videos) {
        if (!FileExists(m_www + "/" + PicturePath(video.id)))
            missing.push_back(&video);
    }
    if (missing.empty())
        return true;
    // One ffmpeg run draws every picture: far quicker than one run each.
    std::string graph = "[0]split=" + std::to_string(missing.size());
    for (size_t i = 0; i < missing.size(); ++i)
        graph += "[s" + std::to_string(i) + "]";
    std::vector<std::string> arguments = { m_ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "color=c=0x0e1b1c:s=380x256:d=0.1" };
    std::vector<std::string> outputs;
    for (size_t i = 0; i < missing.size(); ++i) {
        const Video &video = *missing[i];
        const std::string index = std::to_string(i);
        const auto caption = captions.find(video.id);
        // Title and caption go through text files named by id, so their content needs no quoting
        // inside the filter; the relative names resolve because ffmpeg runs in the work folder.
        WriteText(m_work + "/title_" + video.id + ".txt", video.title);
        WriteText(m_work + "/caption_" + video.id + ".txt",
            caption == captions.end() ? std::string() : caption->second);
        graph += ";[s" + index + "]drawbox=x=0:y=0:w=iw:h=150:color=" + ColourOf(video.id) + ":t=fill,"
            + "drawtext=" + FontArgument() + "textfile=caption_" + video.id
            + ".txt:fontcolor=0xdddddd:fontsize=16:x=20:y=24," + "drawtext=" + FontArgument()
            + "textfile=title_" + video.id + ".txt:fontcolor=white:fontsize=20:x=(w-tw)/2:y=90,"
            + "drawtext=" + FontArgument() + "text='Vantro':fontcolor=0x67c048:fontsize=18:x=w-tw-20:y=h-40[o"
            + index + "]";
        outputs.push_back("picture_" + video.id + ".jpg");
    }
    arguments.push_back("-filter_complex");
    arguments.push_back(graph);
    for (size_t i = 0; i < missing.size(); ++i) {
        for (const std::string &argument :
            { std::string("-map"), "[o" + std::to_string(i) + "]", std::string("-frames:v"), std::string("1"),
                std::string("-q:v"), std::string("4"), outputs[i] })
            arguments.push_back(argument);
    }
    // On failure nothing is renamed; the next call finds the same pictures missing in www and
    // tries again.
    if (ChildProcess::Run(arguments, m_work, m_log) != 0) {
        std::fprintf(stderr, "Making the lesson pictures failed; see %s\n", m_log.c_str());
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < missing.size(); ++i) {
        const std::string target = m_www + "/" + PicturePath(missing[i]->id);
        // A failed rename marks the batch as failed, but the remaining pictures are still moved.
        if (std::rename((m_work + "/" + outputs[i]).c_str(), target.c_str()) != 0)
            ok = false;
    }
    return ok;
}

bool MediaFactory::FilesReady(const Video &video) const
{
    const std::string videoFile = m_www + "/" + VideoPath(video.id);
    if (!FileExists(videoFile) || !FileExists(m_www + "/" + SeedPath(video.id)))
        return false;
    // The large lesson must also have exactly bigMiB × 1048576 bytes, e.g. 512 MiB gives
    // 536870912; a file of another size counts as not ready.
    return video.bigMiB <= 0 || FileSize(videoFile) == video.bigMiB * 1048576LL;
}

bool MediaFactory::IsReady(const Video &video)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also true for complete files from an earlier run, without changing the state; operator[]
    // adds an Unknown entry for a new id.
    return m_states[video.id] == State::Ready || FilesReady(video);
}

bool MediaFactory::EnsureVideo(const Video &video)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        State &state = m_states[video.id];
        if (state == State::Ready)
            return true;
        if (state == State::Working) {
            // Waits for the working thread to publish, then re-reads the state; after a Failed
            // result this caller tries again itself.
            m_changed.wait(lock);
            continue;
        }
        // Unknown, or failed earlier: (re)try now.
        state = State::Working;
        // The lock is released during generation so other videos and IsReady are not blocked.
        lock.unlock();
        // Files already complete on disk skip Generate.
        const bool ok = FilesReady(video) || Generate(video);
        lock.lock();
        m_states[video.id] = ok ? State::Ready : State::Failed;
        m_changed.notify_all();
        return ok;
    }
}

bool MediaFactory::Generate(const Video &video)
{
    std::string error;
    const std::string videoFile = m_www + "/" + VideoPath(video.id);
    // The video is remade only when it is missing or has the wrong size; the seed is always
    // rebuilt from the file present.
    const bool videoOk
        = FileExists(videoFile) && (video.bigMiB <= 0 || FileSize(videoFile) == video.bigMiB * 1048576LL);
    if (!videoOk && !MakeVideoFile(video, error)) {
        std::fprintf(stderr, "Video %s: %s\n", video.id.c_str(), error.c_str());
        return false;
    }
    if (!SeedFileMaker::Make(videoFile, NameInSeed(video), VideoUrl(video.id), m_announceUrl,
            m_swarmTag, m_www + "/" + SeedPath(video.id), error, m_seedMade)) {
        std::fprintf(stderr, "Seed file of video %s: %s\n", video.id.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool MediaFactory::MakeVideoFile(const Video &video, std::string &error)
{
    // Without a positive length a video lasts 10 seconds; the colour and sine sources share the
    // value, so picture and sound end together.
    const std::string seconds = std::to_string(video.seconds > 0 ? video.seconds : 10);
    // Built under a temporary name in the work folder and renamed into www only after padding, so
    // a partial file never sits at the final path.
    const std::string temporary = "video_" + video.id + ".mp4";
    WriteText(m_work + "/title_" + video.id + ".txt", video.title);
    const std::string filter = "drawtext=" + FontArgument() + "textfile=title_" + video.id
        + ".txt:fontcolor=white:fontsize=14:x=(w-tw)/2:y=(h-th)/2-16," + "drawtext=" + FontArgument()
        + "text='%{pts\\:hms}':fontcolor=0x67c048:fontsize=14:x=(w-tw)/2:y=h/2+16";
    const std::vector<std::string> arguments = { m_ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", std::string("color=c=") + ColourOf(video.id) + ":s=320x180:r=10:d=" + seconds, "-f",
        "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + seconds, "-vf", filter, "-c:v",
        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-ac", "1",
        "-movflags", "+faststart", temporary };
    if (ChildProcess::Run(arguments, m_work, m_log) != 0) {
        error = "ffmpeg failed; see " + m_log;
        return false;
    }
    const std::string made = m_work + "/" + temporary;
    // A padding failure removes the temporary file, so the next attempt starts from a fresh ffmpeg
    // run.
    if (video.bigMiB > 0 && !PadToSize(made, video.bigMiB * 1048576LL, error)) {
        std::remove(made.c_str());
        return false;
    }
    if (std::rename(made.c_str(), (m_www + "/" + VideoPath(video.id)).c_str()) != 0) {
        error = "cannot move the video into place";
        return false;
    }
    return true;
}

bool MediaFactory::PadToSize(const std::string &path, long long bytes, std::string &error)
{
    // The benchmark lesson is a real short video followed by a "free" box of
    // filler: players skip such boxes, and the file has exactly the size asked for.
    const long long current = FileSize(path);
    const long long header = 16; // 64-bit box size
    if (current < 0 || bytes < current + header) {
        error = "the large video must be bigger than " + std::to_string(current + header) + " bytes";
        return false;
    }
    // Example: a target of 1048576 bytes with a 200000-byte video gives a box size of 848576,
    // which covers the 16-byte header and 848560 filler bytes.
    const unsigned long long boxSize = static_cast<unsigned long long>(bytes - current);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    unsigned char box[16] = { 0, 0, 0, 1, 'f', 'r', 'e', 'e' };
    // The 64-bit size is written big-endian after the "free" type; the 32-bit size field of 1 says
    // that a 64-bit size follows.
    for (int i = 0; i < 8; ++i)
        box[8 + i] = static_cast<unsigned char>(boxSize >> (56 - 8 * i));
    out.write(reinterpret_cast<const char *>(box), sizeof box);
    // Pseudo-random filler: incompressible, so transfers measure real bytes.
    std::vector<unsigned long long> block(1 << 17);
    // The fixed start makes the xorshift filler identical on every run.
    unsigned long long state = 0x9E3779B97F4A7C15ULL;
    long long left = bytes - current - header;
    // When m_stopping ends the loop early, left stays positive and the call fails, so
    // MakeVideoFile removes the file.
    while (left > 0 && !m_stopping) {
        for (auto &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const long long chunk
            = std::min<long long>(left, static_cast<long long>(block.size() * sizeof block[0]));
        out.write(reinterpret_cast<const char *>(block.data()), chunk);
        left -= chunk;
    }
    out.close();
    if (!out || left > 0) {
        error = "cannot write the large video";
        return false;
    }
    return true;
}

void MediaFactory::StartBackground(const std::vector<Video> &videos)
{
    // A second call is ignored while a thread object exists, even when that thread has finished
    // but has not been joined.
    if (m_background.joinable())
        return;
    // The thread gets its own copy of videos, so the caller's vector may go away.
    m_background = std::thread(&MediaFactory::BackgroundLoop, this, videos);
}

void MediaFactory::BackgroundLoop(std::vector<Video> videos)
{
    for (const auto &video : videos) {
        // Checked only between videos; a generation in progress runs to its end, apart from
        // padding, which checks m_stopping itself.
        if (m_stopping)
            return;
        EnsureVideo(video);
    }
}

void MediaFactory::Stop()
{
    // Stop can run twice, once by a caller and once by the destructor; join happens only while the
    // thread is joinable.
    m_stopping = true;
    if (m_background.joinable())
        m_background.join();
}
