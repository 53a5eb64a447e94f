/*
 * Replays a scripted download synchronously on the caller's thread, with no network involved. The
 * public fields are the script and stay unchanged by a run, so repeated downloads play the same
 * answer. The handlers steer it: a false from any of them ends the run at once as stopped,
 * whatever outcome was scripted.
 */
#pragma once

#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace LQBatchRename::TestSupport {

// Plays one scripted answer through the download handlers: a head, body pieces (with a hook that
// runs before each piece, to look at the disk mid-download) and an outcome. Records the addresses.
class FakeStreamingDownloader final : public Utility::BriscoUpdateDownloading {
public:
    int statusCode = 200;
    // Passed on as it stands and never checked against the pieces, so a length of 10 with the
    // single piece "abc" plays a short body.
    std::optional<std::uint64_t> contentLength;
    std::vector<std::string> pieces;
    Utility::BriscoDownloadResult::Outcome outcome = Utility::BriscoDownloadResult::Outcome::completed;
    std::function<void(std::size_t pieceIndex)> beforePiece;

    Utility::BriscoDownloadResult download(const std::string& url, std::chrono::milliseconds,
                                           const Handlers& handlers) override {
        {
            // Released before the handlers run, so they can call urls() themselves.
            std::scoped_lock lock(m_mutex);
            m_urls.push_back(url);
        }
        Utility::BriscoDownloadResult result;
        result.statusCode = statusCode;
        result.contentLength = contentLength;
        if (!handlers.head(statusCode, contentLength)) return stopped(result);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Asked before each piece but not after the last, so with no pieces it is never asked.
            if (!handlers.keepGoing()) return stopped(result);
            if (beforePiece) beforePiece(i);
            if (!handlers.body(pieces[i])) return stopped(result);
        }
        result.outcome = outcome;
        if (outcome == Utility::BriscoDownloadResult::Outcome::failed) result.detail = "connection lost";
        return result;
    }

    std::vector<std::string> urls() const {
        std::scoped_lock lock(m_mutex);
        return m_urls;
    }

private:
    // Works on a copy that keeps the status code and content length already filled in.
    static Utility::BriscoDownloadResult stopped(Utility::BriscoDownloadResult result) {
        result.outcome = Utility::BriscoDownloadResult::Outcome::stopped;
        return result;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_urls;
};

} // namespace LQBatchRename::TestSupport
