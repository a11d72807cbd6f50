/*
 * Turns the calls a batch makes on its services into signals and keeps an exception that ends the
 * batch for Failure(). Answers come back through pointers to locals, so a receiver must have
 * written them before emit returns; a plain queued connection would leave them dangling.
 */
#include "ui/BatchWorker.h"

#include <utility>

namespace brenvik {

BatchWorker::BatchWorker(BatchRequest request, bool clipboardAvailable)
    : request_(std::move(request)), clipboardAvailable_(clipboardAvailable) {}

void BatchWorker::Run() {
    JobServices services{*this, *this, *this, request_.depth};
    services.skipUpToDate = request_.skipUpToDate;
    try {
        counts_ = RunBatch(request_.kind, BatchPaths(request_.paths, request_.listed),
                           request_.options, services, abbruch_, request_.settings, *this);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

Prompt::Answer BatchWorker::AskOkCancel(const std::string& text, const std::string& path) {
    // Stands when no receiver sets an answer.
    Answer answer = Answer::Cancel;
    emit okCancelAsked(text, path, &answer);
    return answer;
}

void BatchWorker::CopyToClipboard(const Bitmap& picture) {
    std::exception_ptr error;
    emit clipboardAsked(&picture, &error);
    if (error) {
        std::rethrow_exception(error);
    }
    // Reached only once the picture was placed, so a failed copy keeps the earlier source's name.
    onClipboard_ = path_;
}

void BatchWorker::SetStayOnTop(bool onTop) {
    emit stayOnTopAsked(onTop);
}

void BatchWorker::Starting(std::size_t index, std::optional<std::size_t> count,
                           const std::string& path) {
    path_ = path;
    emit jobStarting(index, count, path);
}

void BatchWorker::Failed(const Message& message) {
    emit jobFailed(message);
}

}  // namespace brenvik
