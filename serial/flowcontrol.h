#pragma once

#include <optional>

// Flow control on the line. The numbers are those the settings file stores
// under "Handshaking" and the order of the options in the settings dialog.
enum class FlowControl {
    None = 0,
    XonXoff = 1,
    RtsCts = 2,
    RtsCtsAndXonXoff = 3,
};

// The flow control a stored number stands for, or nothing when it names none.
inline std::optional<FlowControl> flowControlFromNumber(int number)
{
    if (number < int(FlowControl::None) || number > int(FlowControl::RtsCtsAndXonXoff))
        return std::nullopt;
    return FlowControl(number);
}

inline bool usesRtsCts(FlowControl flow)
{
    return flow == FlowControl::RtsCts || flow == FlowControl::RtsCtsAndXonXoff;
}

inline bool usesXonXoff(FlowControl flow)
{
    return flow == FlowControl::XonXoff || flow == FlowControl::RtsCtsAndXonXoff;
}
