#pragma once

#include "server/SchoolDatabase.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Makes the files the school serves through nginx, under <content>/www:
// video/<id>.mp4 (a short H.264 lesson with its title drawn in), picture/<id>.jpg
// and seed/<id>.torrent (web seed: the video's address under `filesBase`;
// tracker: `announceUrl`, when the school runs one).
// Pictures are made at once in one ffmpeg run; videos and seed files are made
// by one background thread, and a request for a video that is not ready yet
// makes it at once (or waits for the background thread to finish it).
class MediaFactory
{
public:
    // Called with a new seed's info-hash before the seed file is published.
    using SeedListener = std::function<void(const std::string &infoHash)>;

    MediaFactory(std::string contentDir, std::string filesBase, std::string announceUrl = std::string(),
        SeedListener seedMade = SeedListener());
    ~MediaFactory();

    bool Prepare(std::string &error);
    // Seed files name the file server's and the tracker's addresses; when
    // either changed since they were made, they are made again (the videos
    // stay).
    void ForgetSeedsUnlessMadeFor(const std::string &previousBase, const std::string &previousAnnounce);
    // The info-hashes of the seed files already made for these videos.
    std::vector<std::string> ExistingSeedHashes(const std::vector<Video> &videos) const;

    bool MakeMissingPictures(
        const std::vector<Video> &videos, const std::map<std::string, std::string> &captions);
    void StartBackground(const std::vector<Video> &videos);
    // True once the video and its seed file exist.
    bool EnsureVideo(const Video &video);
    bool IsReady(const Video &video);
    void Stop();

    std::string VideoUrl(const std::string &videoId) const { return m_filesBase + VideoPath(videoId); }
    std::string SeedUrl(const std::string &videoId) const { return m_filesBase + SeedPath(videoId); }
    std::string PictureUrl(const std::string &videoId) const { return m_filesBase + PicturePath(videoId); }
    std::string VideoFile(const std::string &videoId) const { return m_www + "/" + VideoPath(videoId); }

    static std::string VideoPath(const std::string &videoId) { return "video/" + videoId + ".mp4"; }
    static std::string SeedPath(const std::string &videoId) { return "seed/" + videoId + ".torrent"; }
    static std::string PicturePath(const std::string &videoId) { return "picture/" + videoId + ".jpg"; }
    // The name of the file inside the seed: the title, made safe as a file name.
    static std::string NameInSeed(const Video &video);

private:
    enum class State { Unknown, Working, Ready, Failed };

    bool LoadSwarmTag(std::string &error);
    void ForgetSeeds();
    bool Generate(const Video &video);
    bool MakeVideoFile(const Video &video, std::string &error);
    bool PadToSize(const std::string &path, long long bytes, std::string &error);
    bool FilesReady(const Video &video) const;
    std::string FontArgument() const;
    void BackgroundLoop(std::vector<Video> videos);

    std::string m_content;
    std::string m_www;
    std::string m_work;
    std::string m_filesBase;
    std::string m_announceUrl;
    std::string m_swarmTag;
    SeedListener m_seedMade;
    std::string m_ffmpeg;
    std::string m_font;
    std::string m_log;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, State> m_states;
    std::atomic<bool> m_stopping { false };
    std::thread m_background;
};
