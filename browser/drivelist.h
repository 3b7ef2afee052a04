#pragma once

#include <QComboBox>
#include <QString>

class QStorageInfo;

// Drop-down list of the drives, i.e. the mounted volumes of the machine.
//
// Each entry reads "<mount point> [<label>]"; Drive() returns that text for
// the selected entry. Writing any path (or such a drive text) with setDrive()
// selects the volume holding it. Every change of the selection, whether the
// user picked an entry or the program wrote one, emits Change().
class DriveList : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveList(QWidget *parent = nullptr);

    QString Drive() const;
    // Selects the drive holding the absolute path or drive text `text`,
    // adding it to the list if needed. Fails for an empty or relative text
    // and for a path on no readable volume.
    bool setDrive(const QString &text);

    // The text that names a volume: "<mount point> [<label>]".
    static QString driveText(const QStorageInfo &volume);
    // The mount point named by a drive text, or an empty string when text does
    // not have that form or its mount point is not a mount point (any more).
    static QString mountPointOfDriveText(const QString &text);

public slots:
    // Reads the mounted volumes again; the selection stays as it is.
    void refresh();

signals:
    void Change();

protected:
    void showPopup() override;

private:
    int indexOfMountPoint(const QString &mountPoint) const;
    int insertVolume(const QStorageInfo &volume); // index of the volume's entry
    int insertEntry(const QString &text, const QString &mountPoint);
    void noteSelection();

    QString m_selected; // the drive text last reported through Change()
};
