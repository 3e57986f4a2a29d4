// The internet download of a game's scripts: one request at a time fetched by GET or POST on a
// worker thread into a file inside the game folder and/or a string variable; the main thread
// starts it, polls it once per frame, publishes its progress for the system values and can abort
// it. Also the download folder that start-up merges into the data folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The progress the system values read (43 - 48), refreshed by every poll.
struct Net_PublicProgress {
  int32_t bytesReceived = 0;
  int32_t totalBytes = 0;  // -1: the server gave no length
  int32_t speed = 0;       // bytes per second
  int32_t secondsConnected = 0;
  int32_t secondsRemaining = 0;
  int32_t state = -1;  // -1 idle or failed, 0 running, 1 finished
};
extern Net_PublicProgress Net_Progress;
// The HTTP status of the latest request; -1 until one arrived.
extern std::atomic<int32_t> Net_HttpStatus;
// "HttpsCertificateCheck" of "Game.ini": 0 accepts any certificate (a game whose server needs
// it); anything else checks certificates against the system's store.
extern int32_t HttpsCertificateCheck;

// The request to its start state (the history of earlier requests included); a running worker
// is stopped first.
void Net_InitRequest();
// Stops a running worker and removes what it left (program exit).
void Net_DestroyRequest();

// Starts a download: the URL (bytes as they are sent), the target path relative to the game
// folder, no file (keep the data as text only), the string variable for the text (0 or less:
// none), a word that reads 1 while the download runs (may be null), POST with its data, and
// whether the text is in the game language's code page and becomes UTF-8. 1 when the worker
// runs (or a target path outside the game folder was refused), 0 when a download is already
// running or the URL names no file.
int32_t Net_StartDownload(const std::string& url, const std::string& targetPath, bool noFile,
                          int32_t textVariable, int32_t* busyVariable, bool post,
                          const std::string& postData, bool convert);
// True from an accepted start until its end was handled.
bool Net_IsBusy();
// Once per frame: publishes the progress and handles a worker that has ended.
void Net_Poll();
// Stops a running download: the worker is cancelled and joined, then its buffer, handles and
// temporary file are released; the busy word goes back to 0.
void Net_Abort();

// Start-up: moves what an earlier run left in "_NetDownloadData" of the data folder into the
// data folder and removes the download folder.
void Net_ClearDownloadFolder();

// The parts of a request worked out from its inputs. The URL's file name (after its last "/"
// past the first character, the query left out; "index.htm" for a path ending in "/"), or ""
// when it names none: a name that is too long or would lead out of the folder names none.
std::string Net_FileNameOf(const std::string& url);
// The content type and the body a POST sends: the form type and the data as it stands, or what
// "<<CONTENT>>" ... "<<CONTENT_END>>" names and what follows the end marker.
void Net_SplitPostData(const std::string& postData, std::string* contentType, std::string* body);
// The text a string variable gets: the bytes up to the first zero byte, from the game language's
// code page into UTF-8 when `convert`.
std::string Net_ResponseText(const std::string& received, bool convert);

// ---- Test tooling ------------------------------------------------------------------------------

// Every pacing wait goes to the hook (milliseconds, whether on the worker) instead of waiting;
// null restores the waits.
typedef void (*Net_WaitHook)(int32_t milliseconds, bool onWorker);
void Net_SetWaitHook(Net_WaitHook hook);
// The most bytes a response may have (100,000,000); tests lower it.
void Net_SetReceiveLimit(int32_t bytes);
