#pragma once

#include "pipeline/Host.h"

class QWidget;

namespace brenvik {

// Information box titled "Brenvik" with OK and Cancel; Escape and the close box answer
// Cancel.
class MessageBoxPrompt : public Prompt {
  public:
    explicit MessageBoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    Answer AskOkCancel(const std::string& text) override;

  private:
    QWidget* parent_;
};

// The system clipboard through Qt; the picture is placed as an image other programs can
// paste.
class QtClipboard : public Clipboard {
  public:
    void CopyToClipboard(const Bitmap& picture) override;
};

}  // namespace brenvik
