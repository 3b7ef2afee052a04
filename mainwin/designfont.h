#pragma once

#include <QString>

namespace DesignFont {

// The family the windows were laid out with. Their places and sizes are
// fixed in pixels, so a caption fits only in a face of the same narrow
// metrics.
inline const QString Family = QStringLiteral("MS Sans Serif");

// Maps Family to a freely licensed face with narrow metrics (Liberation Sans,
// from the package fonts-liberation2, or its twin Arimo), for every font of
// the process that names it. Called once, in main(), before any window is
// built; calling it again changes nothing.
void install();

} // namespace DesignFont
