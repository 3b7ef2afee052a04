#pragma once

#include <QString>

struct LoaderContext;

// Initialise: streams the boot image for the CPU variant at 1200 baud into
// the 68HC11 waiting in its bootstrap mode, then puts the user's speed back.
// It serves no window events and cannot be cancelled.
class Bootstrap
{
public:
    explicit Bootstrap(LoaderContext &context);

    void run();

    // The boot image file for a CPU variant, "" for none.
    static QString imageFor(const QString &cpu);

    static constexpr auto BootSpeed = "1200";

private:
    bool stream(const QByteArray &image);

    LoaderContext &m_context;
};
