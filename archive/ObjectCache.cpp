/*
 * Fetches archive objects into a cache folder, skipping those already present and downloading the
 * rest in parallel byte-range pieces over one libcurl multi handle. Each object is written into
 * NAME.part at each piece's own offset, and progress is kept in NAME.part.state so a later run can
 * resume. On completion the body is checked against an MD5 ETag, moved over NAME, and NAME.etag
 * records the ETag and length that Holds compares next time. Fetch drives the whole path: it sets
 * up transfers, starts pieces up to the connection limit, handles finished requests with retries
 * and back-off, saves state about once a second, and reports results in the caller's item order.
 */
#include "archive/ObjectCache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

#include "archive/CurlSession.h"
#include "archive/Md5.h"
#include "system/CacheFiles.h"
#include "system/FileSystem.h"
#include "system/Paths.h"

namespace {

using TClock = std::chrono::steady_clock;

// Seconds on the steady clock; only differences between two readings are meaningful.
double Now() { return std::chrono::duration<double>(TClock::now().time_since_epoch()).count(); }

// Text of errno from the last failed call, so it has to be taken before any other call can change
// errno.
std::string Reason() { return std::strerror(errno); }

// Whether the ETag is the MD5 of the body: S3 gives a single-part upload's MD5 in hex; a multipart
// upload's tag has a '-' and the part count.
bool IsBodyDigest(const std::string& etag) {
    // Exactly 32 hex digits. A multipart tag with its "-N" suffix fails this test and is never
    // compared with an MD5. Case is ignored here and the tag is lower-cased before comparison.
    return etag.size() == 32 && etag.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    // Decimal megabytes: 2,500,000 bytes prints as "2.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Declared ahead because a transfer owns its pieces and each piece points back to its transfer.
struct TPiece;

// One object on its way.
struct TTransferItem {
    const TCacheItem* Item = nullptr;
    // Path is the final cache file, Part the file being written, State its progress record,
    // Sidecar the .etag note, and Name the path's bare name used in messages.
    std::string Path, Part, State, Sidecar, Name;
    // One open file shared by every piece of the object, each piece writing only into its own
    // span.
    TOffsetFile File;
    // Held through unique_ptr so each piece's address stays fixed, because libcurl's callbacks and
    // CURLOPT_PRIVATE keep a pointer to it.
    std::vector<std::unique_ptr<TPiece>> Pieces;
    bool Failed = false, Done = false;
    std::string Error;
    double Started = 0;
    uint64_t Received = 0;  // this run
};

struct TPiece {
    TTransferItem* Owner = nullptr;
    // The piece covers bytes [Start, Start+Length) of the object. Done counts the bytes of it
    // already written, so the next request begins at Start+Done.
    uint64_t Start = 0, Length = 0, Done = 0;
    // Failures counts toward settings.Attempts and can be reset after good progress. Attempts
    // counts every request made and limits those resets.
    int Failures = 0;
    int Attempts = 0;
    // The earliest Now() at which a retry may start; 0 means at once.
    double NotBefore = 0;
    CURL* Handle = nullptr;
    bool Complete = false;
    // This attempt's: the bytes it brought, the status, whether its body is being kept.
    uint64_t AttemptBytes = 0;
    long Status = 0;
    bool Writing = false;
    // Set by a callback that aborted the transfer by returning 0. Its cause then takes the place
    // of libcurl's error code, and the piece is not retried.
    bool Fatal = false;
    std::string FatalCause;
    std::string ErrorBody;
    char ErrorText[CURL_ERROR_SIZE] = "";
};

// The state starts with the same two lines as the .etag note, so LoadState can reuse
// ReadCacheSidecar. Then comes one "start length done" line per piece; for example "0 50 20" and
// "50 50 50" describe a 100-byte object with 70 bytes held.
std::string StateText(const TTransferItem& item) {
    std::ostringstream text;
    text << CacheSidecarText(item.Item->ETag, item.Item->Size);
    for (const auto& piece : item.Pieces) text << piece->Start << ' ' << piece->Length << ' ' << piece->Done << '\n';
    return text.str();
}

// Rewrites the whole state file each time.
void SaveState(const TTransferItem& item) { WriteSmallFile(item.State, StateText(item)); }

// The pieces a resumed download left, when its state agrees with the item and the .part holds
// every byte it counts; else none.
bool LoadState(TTransferItem& transfer) {
    std::string text;
    // A state file over 64 KiB, or one that cannot be read, means no resume.
    if (!ReadSmallFile(transfer.State, text, 1 << 16)) return false;
    std::istringstream lines(text);
    std::string etagLine, sizeLine;
    if (!std::getline(lines, etagLine) || !std::getline(lines, sizeLine)) return false;
    std::string etag;
    uint64_t size = 0;
    // An ETag or length that differs from the listing means the server's object changed, so the
    // saved bytes belong to another version.
    if (!ReadCacheSidecar(etagLine + "\n" + sizeLine + "\n", etag, size) || etag != transfer.Item->ETag ||
        size != transfer.Item->Size)
        return false;
    uint64_t next = 0, furthest = 0;
    std::vector<std::unique_ptr<TPiece>> pieces;
    uint64_t start = 0, length = 0, done = 0;
    while (lines >> start >> length >> done) {
        // Pieces must cover the object from 0 in order, without gaps, each non-empty and with Done
        // no greater than Length. A zero-byte object's single piece has length 0, so it never
        // loads and is simply set up afresh.
        if (start != next || done > length || length == 0) return false;
        auto piece = std::make_unique<TPiece>();
        piece->Owner = &transfer;
        piece->Start = start;
        piece->Length = length;
        piece->Done = done;
        piece->Complete = done == length;
        furthest = std::max(furthest, start + done);
        next = start + length;
        pieces.push_back(std::move(piece));
    }
    // The last piece must end exactly at the object's size.
    if (next != size || pieces.empty()) return false;
    const int64_t onDisk = transfer.File.Length();
    // The .part must reach the furthest byte any piece claims. A shorter file means the state
    // counts bytes that are not on disk.
    if (onDisk < 0 || static_cast<uint64_t>(onDisk) < furthest) return false;
    transfer.Pieces = std::move(pieces);
    return true;
}

void NewPieces(TTransferItem& transfer, const TFetchSettings& settings) {
    const uint64_t size = transfer.Item->Size;
    const uint64_t smallest = std::max<uint64_t>(settings.SmallestPiece, 1);
    // Piece count is size / SmallestPiece, capped by Connections, and never below 1. For example,
    // 10,000,000 bytes with a 4,000,000-byte smallest piece and 8 connections gives 2 pieces.
    uint64_t count = std::max<uint64_t>(1, std::min<uint64_t>(size / smallest, std::max(settings.Connections, 1)));
    // Rounds up so the pieces cover everything: a size of 10 in 3 pieces gives pieces of 4, 4 and
    // 2, the last trimmed by the std::min below.
    const uint64_t each = (size + count - 1) / count;
    // A zero-byte object still gets one piece, of length 0, which Fetch marks complete without a
    // request.
    for (uint64_t start = 0; start < size || (size == 0 && start == 0); start += each) {
        auto piece = std::make_unique<TPiece>();
        piece->Owner = &transfer;
        piece->Start = start;
        piece->Length = std::min(each, size - start);
        transfer.Pieces.push_back(std::move(piece));
        if (size == 0) break;
    }
}

// Called once per header line, including the lines of interim responses before the final one.
size_t PieceHeader(char* data, size_t size, size_t count, void* user) {
    TPiece& piece = *static_cast<TPiece*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (the one before an interim 100 or a redirect is not ours).
        piece.Status = 0;
        const std::string::size_type space = line.find(' ');
        // "HTTP/1.1 206 Partial Content" and "HTTP/2 206" both give 206.
        if (space != std::string::npos) piece.Status = std::strtol(line.c_str() + space + 1, nullptr, 10);
        return size * count;
    }
    std::string lower = Lower(line);
    // The range is checked only on a 206 answer. Returning 0 instead of size*count makes libcurl
    // abort the transfer. For example, a piece at Start 5,000,000 with Done 1,000 must be answered
    // with "bytes 5001000-…/SIZE".
    if (lower.rfind("content-range:", 0) == 0 && piece.Status == 206) {
        // "bytes FIRST-LAST/TOTAL": the range must start where this piece stands, of an object
        // of the listed length.
        unsigned long long first = 0, last = 0, total = 0;
        if (std::sscanf(lower.c_str() + 14, " bytes %llu-%llu/%llu", &first, &last, &total) != 3 ||
            first != piece.Start + piece.Done || total != piece.Owner->Item->Size) {
            piece.Fatal = true;
            piece.FatalCause = "the server answered another range (" + line.substr(14, line.find_last_not_of("\r\n") - 13) +
                               "): the file changed on the server";
            return 0;
        }
    }
    return size * count;
}

size_t PieceBody(char* data, size_t size, size_t count, void* user) {
    TPiece& piece = *static_cast<TPiece*>(user);
    const size_t bytes = size * count;
    // Bodies of other statuses are kept only for ErrorCodeOf. Appending stops once 8192 bytes are
    // held, so the text stays under 16 KiB.
    if (piece.Status != 200 && piece.Status != 206) {
        // An error's body: its S3 code says why.
        if (piece.ErrorBody.size() < 8192) piece.ErrorBody.append(data, std::min<size_t>(bytes, 8192));
        return bytes;
    }
    // A 200 carries the whole object from byte 0. That fits only a request that asked for the
    // whole object and has written nothing yet; anywhere else the bytes would land at the wrong
    // offset. The check runs on the first chunk only.
    if (piece.Status == 200 && piece.AttemptBytes == 0 && (piece.Start + piece.Done != 0 || piece.Length != piece.Owner->Item->Size)) {
        piece.Fatal = true;
        piece.FatalCause = "the server ignores byte ranges";
        return 0;
    }
    // Keeps a piece from writing past its end into the next piece's span.
    if (piece.Done + bytes > piece.Length) {
        piece.Fatal = true;
        piece.FatalCause = "the server sent more bytes than the file's listed length";
        return 0;
    }
    if (!piece.Owner->File.WriteAt(piece.Start + piece.Done, data, bytes)) {
        piece.Fatal = true;
        piece.FatalCause = "writing " + piece.Owner->Part + ": " + Reason();
        return 0;
    }
    // Done advances at once, so a saved state or a retry resumes right after the last byte
    // written.
    piece.Done += bytes;
    piece.AttemptBytes += bytes;
    piece.Owner->Received += bytes;
    return bytes;
}

CURL* StartPiece(TPiece& piece, const TFetchSettings& settings) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return nullptr;
    SetCommonOptions(handle, settings);
    // Per-attempt fields are cleared before each request so that a previous attempt's status, body
    // or error text cannot leak into this one.
    piece.AttemptBytes = 0;
    piece.Status = 0;
    piece.ErrorBody.clear();
    piece.ErrorText[0] = '\0';
    ++piece.Attempts;
    curl_easy_setopt(handle, CURLOPT_URL, piece.Owner->Item->Url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, piece.ErrorText);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, PieceHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &piece);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, PieceBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &piece);
    // Lets the loop find the piece again from a finished easy handle.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &piece);
    // Only a request for the whole object sends no Range header. Any other piece asks for an
    // inclusive span from its resume point: Start 0, Length 5,000,000 and Done 1,000 give
    // "1000-4999999".
    const bool whole = piece.Start == 0 && piece.Done == 0 && piece.Length == piece.Owner->Item->Size;
    if (!whole) {
        const std::string range =
            std::to_string(piece.Start + piece.Done) + "-" + std::to_string(piece.Start + piece.Length - 1);
        curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    }
    // The handle stays set until the loop removes and cleans it up; a set handle means the piece
    // is in flight.
    piece.Handle = handle;
    return handle;
}

// The S3 code in an error's body, or nothing.
std::string ErrorCodeOf(const std::string& body) {
    // A body that is not parseable XML, or has no Code element, gives nothing. Otherwise the
    // result has a leading space, so it can be appended to "HTTP 403".
    try {
        const TXmlElement root = ParseXml(body);
        if (const TXmlElement* code = root.Child("Code")) return " " + code->Text;
    } catch (const EListingError&) {
    }
    return {};
}

// The MD5 of the whole .part, read back.
bool BodyDigest(TOffsetFile& file, uint64_t size, std::string& hex) {
    TMd5 digest;
    std::vector<char> buffer(1 << 20);
    // Reads in 1 MiB blocks. A read giving zero or an error before `size` bytes, as with a file
    // shorter than its listing, fails the digest.
    for (uint64_t at = 0; at < size;) {
        const int64_t got = file.ReadAt(at, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at)));
        if (got <= 0) return false;
        digest.Add(buffer.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    hex = digest.Hex();
    return true;
}

}  // namespace

std::string CacheSidecarText(const std::string& etag, uint64_t size) {
    // The note reads "etag TAG", then "length N", one per line.
    return "etag " + etag + "\nlength " + std::to_string(size) + "\n";
}

bool ReadCacheSidecar(const std::string& text, std::string& etag, uint64_t& size) {
    std::istringstream lines(text);
    std::string first, second;
    if (!std::getline(lines, first) || !std::getline(lines, second)) return false;
    if (first.rfind("etag ", 0) != 0 || second.rfind("length ", 0) != 0) return false;
    const std::string length = second.substr(7);
    // At most 19 digits, so std::stoull cannot overflow a 64-bit value.
    if (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos) return false;
    etag = first.substr(5);
    size = std::stoull(length);
    return true;
}

TObjectCache::TObjectCache(std::string folder) : folder_(std::move(folder)) {}

std::string TObjectCache::PathFor(const std::string& relativePath) const {
    return WithPathSeparators(folder_ + "/" + relativePath);
}

// Both the .etag note and the file itself must agree with the listing's ETag and length; any
// mismatch means the object is fetched again.
bool TObjectCache::Holds(const TCacheItem& item) const {
    const std::string path = PathFor(item.RelativePath);
    std::string text, etag;
    uint64_t size = 0;
    if (!ReadSmallFile(path + ".etag", text, 4096) || !ReadCacheSidecar(text, etag, size)) return false;
    if (etag != item.ETag || size != item.Size) return false;
    // The file itself, not only its note.
    TFileStatus status;
    // The length is compared too, so a truncated file is fetched again even when its note matches.
    return ReadFileStatus(path, status) && status.kind == TFileKind::Regular && status.bytes == item.Size;
}

std::vector<TFetchResult> TObjectCache::Fetch(const std::vector<TCacheItem>& items, const TFetchSettings& settings) {
    StartCurl();
    // Results line up with `items` by index. Items handed to a transfer are marked "pending" and
    // matched back at the end.
    std::vector<TFetchResult> results(items.size());
    std::vector<std::unique_ptr<TTransferItem>> transfers;
    auto note = [&](const std::string& line) {
        if (settings.Progress == nullptr) return;
        // In live mode "\r\033[K" first clears the progress line, so a message does not run into
        // it.
        std::fprintf(settings.Progress, settings.Live ? "\r\033[K%s\n" : "%s\n", line.c_str());
        std::fflush(settings.Progress);
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const TCacheItem& item = items[i];
        results[i].Path = PathFor(item.RelativePath);
        if (Holds(item)) {
            results[i].Ok = results[i].FromCache = true;
            continue;
        }
        auto transfer = std::make_unique<TTransferItem>();
        transfer->Item = &item;
        transfer->Path = results[i].Path;
        transfer->Part = transfer->Path + ".part";
        transfer->State = transfer->Part + ".state";
        transfer->Sidecar = transfer->Path + ".etag";
        transfer->Name = BareName(transfer->Path);
        // A folder that cannot be made or a .part that cannot be opened fails only this item; the
        // others go on.
        if (!MakeFolders(FolderOf(transfer->Path)) || !transfer->File.Open(transfer->Part)) {
            results[i].Error = transfer->Part + ": " + Reason();
            continue;
        }
        // Resize(0) drops bytes whose progress is unknown before new pieces are laid out.
        if (!LoadState(*transfer)) {
            // A .part of another version, or of unknown progress: started afresh.
            transfer->Pieces.clear();
            if (!transfer->File.Resize(0)) {
                results[i].Error = transfer->Part + ": " + Reason();
                continue;
            }
            NewPieces(*transfer, settings);
        } else if (settings.Progress != nullptr) {
            uint64_t done = 0;
            for (const auto& piece : transfer->Pieces) done += piece->Done;
            note("resuming " + transfer->Name + " at " + Megabytes(done) + " of " + Megabytes(item.Size));
        }
        // Saved at once, so an interrupted run leaves a state that matches the .part even before
        // the first byte arrives.
        SaveState(*transfer);
        transfer->Started = Now();
        transfers.push_back(std::move(transfer));
        transfers.back()->Item = &item;
        results[i].Error = "pending";
    }

    CURLM* multi = curl_multi_init();
    // The multi handle's connection cap matches the limit on active pieces checked in the loop
    // below.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(std::max(settings.Connections, 1)));
    int active = 0;
    double lastSave = Now(), lastLine = 0;
    uint64_t total = 0;
    for (const auto& transfer : transfers) total += transfer->Item->Size;

    // Marks the item failed once, removes and frees every request of its still running, and keeps
    // `active` in step. It saves the state so the bytes already written can be resumed next run.
    // Other items carry on.
    auto failItem = [&](TTransferItem& transfer, const std::string& cause) {
        if (transfer.Failed) return;
        transfer.Failed = true;
        transfer.Error = transfer.Name + ": " + cause;
        for (const auto& piece : transfer.Pieces)
            if (piece->Handle != nullptr) {
                curl_multi_remove_handle(multi, piece->Handle);
                curl_easy_cleanup(piece->Handle);
                piece->Handle = nullptr;
                --active;
            }
        SaveState(transfer);
        transfer.File.Close();
    };

    auto finishItem = [&](TTransferItem& transfer) {
        const uint64_t size = transfer.Item->Size;
        const int64_t length = transfer.File.Length();
        // A .part longer than the object, left from an earlier run, is cut back to the listed
        // size. A shorter one fails the item.
        if (length < 0 || (static_cast<uint64_t>(length) > size && !transfer.File.Resize(size))) {
            failItem(transfer, "writing " + transfer.Part + ": " + Reason());
            return;
        }
        if (length >= 0 && static_cast<uint64_t>(length) < size) {
            failItem(transfer, "the file holds " + std::to_string(length) + " of " + std::to_string(size) + " bytes");
            return;
        }
        if (IsBodyDigest(transfer.Item->ETag)) {
            std::string hex;
            if (!BodyDigest(transfer.File, size, hex)) {
                failItem(transfer, "reading " + transfer.Part + " back: " + Reason());
                return;
            }
            if (hex != Lower(transfer.Item->ETag)) {
                // Bytes that are not the object's: nothing of them is worth resuming.
                failItem(transfer, "the body's MD5 " + hex + " is not its ETag " + transfer.Item->ETag);
                RemoveFile(transfer.Part);
                RemoveFile(transfer.State);
                return;
            }
        }
        // The old note is removed before the move and the new one written after it. Between those
        // steps there is no note, so Holds cannot take a half-placed file as cached.
        if (!transfer.File.Sync() || !transfer.File.Close() || !RemoveFile(transfer.Sidecar) ||
            !MoveOver(transfer.Part, transfer.Path) ||
            !WriteSmallFile(transfer.Sidecar, CacheSidecarText(transfer.Item->ETag, size))) {
            failItem(transfer, "putting " + transfer.Path + " in place: " + Reason());
            return;
        }
        // The state goes only once the file and its note are in place.
        RemoveFile(transfer.State);
        transfer.Done = true;
        char line[64];
        std::snprintf(line, sizeof line, " in %.2f s", Now() - transfer.Started);
        note("fetched " + transfer.Name + " (" + Megabytes(size) + ")" + line);
    };

    // An object of no bytes needs no request.
    for (const auto& transfer : transfers)
        if (transfer->Item->Size == 0) {
            for (const auto& piece : transfer->Pieces) piece->Complete = true;
            // With no bytes, finishItem checks a length of 0, and an MD5 ETag is digested over no
            // data.
            finishItem(*transfer);
        }

    bool stopped = false;
    for (;;) {
        // Checked once per pass. failItem saves each unfinished item's state, so a stopped run can
        // resume later.
        if (settings.Stopped && settings.Stopped()) {
            stopped = true;
            for (const auto& transfer : transfers)
                if (!transfer->Done) failItem(*transfer, "stopped");
            break;
        }
        const double now = Now();
        bool waiting = false;
        for (const auto& transfer : transfers) {
            if (transfer->Done || transfer->Failed) continue;
            bool allComplete = true;
            for (const auto& piece : transfer->Pieces) {
                if (piece->Complete) continue;
                allComplete = false;
                if (piece->Handle != nullptr) continue;
                // A piece in back-off sets `waiting`, which keeps the loop alive even when no
                // request is running.
                if (piece->NotBefore > now) {
                    waiting = true;
                    continue;
                }
                // The cap counts requests of all items together; pieces left out here start on a
                // later pass.
                if (active >= std::max(settings.Connections, 1)) continue;
                CURL* handle = StartPiece(*piece, settings);
                if (handle == nullptr) {
                    failItem(*transfer, "libcurl could not start a request");
                    break;
                }
                curl_multi_add_handle(multi, handle);
                ++active;
            }
            // An item is finished in the pass after its last piece completes.
            if (allComplete && !transfer->Failed) finishItem(*transfer);
        }
        // The loop ends only when nothing is running, nothing is waiting and every item is done or
        // failed.
        if (active == 0 && !waiting) {
            bool more = false;
            for (const auto& transfer : transfers)
                if (!transfer->Done && !transfer->Failed) more = true;
            if (!more) break;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            TPiece* piece = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&piece));
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi, piece->Handle);
            curl_easy_cleanup(piece->Handle);
            piece->Handle = nullptr;
            --active;
            TTransferItem& transfer = *piece->Owner;
            // Results for an item that already failed are dropped without a retry.
            if (transfer.Failed) continue;
            std::string cause;
            bool again = false;
            // A callback's abort is checked first, because libcurl then reports only a write
            // error. Transport errors come next, then the HTTP status, then a body that ended
            // early.
            if (piece->Fatal) {
                cause = piece->FatalCause;
            } else if (code != CURLE_OK) {
                cause = CurlFailure(code, piece->ErrorText);
                again = Transient(code);
            } else if (piece->Status != 200 && piece->Status != 206) {
                cause = "HTTP " + std::to_string(piece->Status) + ErrorCodeOf(piece->ErrorBody);
                again = TransientStatus(piece->Status);
            } else if (piece->Done < piece->Length) {
                cause = "the body ended short of its length";
                again = true;
            } else {
                piece->Complete = true;
                SaveState(transfer);
                continue;
            }
            // An attempt that brought a good part of the file starts the count of failures anew.
            if (piece->AttemptBytes >= (1u << 20) && piece->Attempts < 4 * settings.Attempts) piece->Failures = 0;
            ++piece->Failures;
            SaveState(transfer);
            // A cause that is not transient fails the item at once, whatever the count.
            if (!again || piece->Failures >= settings.Attempts) {
                failItem(transfer, cause + (piece->Failures > 1 ? " after " + std::to_string(piece->Failures) + " attempts" : ""));
                continue;
            }
            // The wait doubles with each failure: with FirstBackOff 0.5 it is 0.5, 1, 2 and 4 s.
            // The exponent is capped at 10, so a wait never exceeds 1024 × FirstBackOff.
            const double wait = settings.FirstBackOff * (1 << std::min(piece->Failures - 1, 10));
            piece->NotBefore = Now() + wait;
            char line[96];
            // The message names the coming attempt: after the first failure it reads "attempt 2 of
            // 5".
            std::snprintf(line, sizeof line, "; trying again in %.1f s (attempt %d of %d) from byte %llu", wait,
                          piece->Failures + 1, settings.Attempts,
                          static_cast<unsigned long long>(piece->Start + piece->Done));
            note(transfer.Name + ": " + cause + line);
        }
        // During transfers the state is saved at most once a second, besides each time a piece
        // ends.
        if (Now() - lastSave >= 1.0) {
            for (const auto& transfer : transfers)
                if (!transfer->Done && !transfer->Failed) SaveState(*transfer);
            lastSave = Now();
        }
        if (settings.Live && settings.Progress != nullptr && Now() - lastLine >= 0.25) {
            uint64_t done = 0;
            int files = 0;
            for (const auto& transfer : transfers) {
                // Counts every piece's Done, resumed bytes included, so the total can start above
                // zero.
                for (const auto& piece : transfer->Pieces) done += piece->Done;
                files += transfer->Done ? 1 : 0;
            }
            std::fprintf(settings.Progress, "\r\033[Kfetching: %d of %zu files, %s of %s", files, transfers.size(),
                         Megabytes(done).c_str(), Megabytes(total).c_str());
            std::fflush(settings.Progress);
            lastLine = Now();
        }
        // Waits up to 100 ms for socket activity while requests run. When only back-offs are
        // pending, it sleeps in 20 ms steps instead of spinning.
        if (active > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        else if (waiting) WaitUnlessStopped(0.02, settings);
    }
    curl_multi_cleanup(multi);
    if (settings.Live && settings.Progress != nullptr) {
        std::fputs("\r\033[K", settings.Progress);
        std::fflush(settings.Progress);
    }
    (void)stopped;
    for (size_t i = 0, t = 0; i < items.size(); ++i) {
        if (results[i].Error != "pending") continue;
        while (transfers[t]->Item != &items[i]) ++t;
        results[i].Ok = transfers[t]->Done;
        results[i].Error = transfers[t]->Done ? std::string() : transfers[t]->Error;
    }
    return results;
}
