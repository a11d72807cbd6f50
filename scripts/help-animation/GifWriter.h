#pragma once

#include <QImage>
#include <QString>
#include <vector>

// Writes frames (all of one size) as a GIF89a animation that loops forever. Each frame is
// a full-size image with a local colour table of its own and the given delay in
// hundredths of a second. Colours are reduced once over all frames together, so a pixel
// that stays the same from frame to frame keeps exactly the same colour. Throws
// std::runtime_error when the file cannot be written.
void WriteAnimatedGif(const QString& path, const std::vector<QImage>& frames, int delayCs);
