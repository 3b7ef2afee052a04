#include "browser/drivelist.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

namespace {

constexpr int MountPointRole = Qt::UserRole;

// Kernel interfaces that show up as mounts but hold no user files.
bool isPseudoVolume(const QStorageInfo &volume)
{
    static const QByteArrayList pseudoTypes = {
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs",
        "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nsfs",
        "proc", "pstore", "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tracefs",
    };
    if (pseudoTypes.contains(volume.fileSystemType()))
        return true;
    const QString root = volume.rootPath();
    for (const QString &system : {QStringLiteral("/sys"), QStringLiteral("/proc"),
                                  QStringLiteral("/dev"), QStringLiteral("/run")}) {
        if (root == system || root.startsWith(system + u'/'))
            return true;
    }
    return false;
}

// QStorageInfo does not know paths that do not exist; the volume that would
// hold such a path is the one holding its nearest existing ancestor.
QStorageInfo volumeHolding(const QString &absolutePath)
{
    QString path = QDir::cleanPath(absolutePath);
    while (!QFileInfo::exists(path) && path != QDir::rootPath())
        path = QFileInfo(path).path();
    return QStorageInfo(path);
}

} // namespace

DriveList::DriveList(QWidget *parent)
    : QComboBox(parent)
{
    refresh();
    const QStorageInfo working = volumeHolding(QDir::currentPath());
    if (working.isValid())
        setCurrentIndex(insertVolume(working));
    m_selected = Drive();

    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::noteSelection);
}

QString DriveList::Drive() const
{
    return currentIndex() < 0 ? QString() : itemText(currentIndex());
}

bool DriveList::setDrive(const QString &text)
{
    QString path = mountPointOfDriveText(text);
    if (path.isEmpty() || QFileInfo(text).isDir())
        path = text;
    if (path.isEmpty() || QDir::isRelativePath(path))
        return false;

    const QStorageInfo volume = volumeHolding(path);
    if (!volume.isValid() || !volume.isReady())
        return false;
    setCurrentIndex(insertVolume(volume)); // emits Change() through noteSelection()
    return true;
}

QString DriveList::driveText(const QStorageInfo &volume)
{
    const QString label = volume.name().isEmpty() ? QString::fromUtf8(volume.fileSystemType())
                                                  : volume.name();
    return QStringLiteral("%1 [%2]").arg(volume.rootPath(), label);
}

QString DriveList::mountPointOfDriveText(const QString &text)
{
    if (!text.endsWith(u']'))
        return QString();
    // A mount point or a label may itself contain " [", so try every split,
    // the one giving the longest mount point first.
    for (qsizetype split = text.lastIndexOf(u" ["); split > 0;
         split = text.lastIndexOf(u" [", split - 1)) {
        const QString candidate = text.left(split);
        if (QDir::isRelativePath(candidate) || !QFileInfo(candidate).isDir())
            continue;
        const QStorageInfo volume(candidate);
        if (volume.isValid() && volume.rootPath() == QDir::cleanPath(candidate))
            return volume.rootPath();
    }
    return QString();
}

void DriveList::refresh()
{
    const QString selectedMountPoint = currentData(MountPointRole).toString();
    const QSignalBlocker blocker(this);

    clear();
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Bind mounts of single files (common in containers) are no drives.
        if (volume.isValid() && volume.isReady() && !isPseudoVolume(volume)
            && QFileInfo(volume.rootPath()).isDir()) {
            insertVolume(volume);
        }
    }
    // The volume we browse on stays, even when it is a pseudo volume or was
    // unmounted meanwhile: its entry disappears once the user picks another.
    if (!selectedMountPoint.isEmpty()) {
        int index = indexOfMountPoint(selectedMountPoint);
        if (index < 0) {
            const QStorageInfo volume(selectedMountPoint);
            index = volume.isValid() && volume.rootPath() == selectedMountPoint
                        ? insertVolume(volume)
                        : insertEntry(m_selected, selectedMountPoint);
        }
        setCurrentIndex(index);
    }
    // A volume may have been relabelled; that is no change of the selection.
    m_selected = Drive();
}

void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

int DriveList::indexOfMountPoint(const QString &mountPoint) const
{
    return findData(mountPoint, MountPointRole, Qt::MatchExactly);
}

int DriveList::insertVolume(const QStorageInfo &volume)
{
    const int existing = indexOfMountPoint(volume.rootPath());
    return existing >= 0 ? existing : insertEntry(driveText(volume), volume.rootPath());
}

int DriveList::insertEntry(const QString &text, const QString &mountPoint)
{
    // Keep the entries ordered by mount point, so "/" comes first.
    int index = 0;
    while (index < count() && itemData(index, MountPointRole).toString() < mountPoint)
        ++index;
    insertItem(index, text, mountPoint);
    return index;
}

// Inserting an entry before the selected one moves the current index without
// changing the selection, so the text decides whether anything changed.
void DriveList::noteSelection()
{
    const QString drive = Drive();
    if (drive == m_selected)
        return;
    m_selected = drive;
    emit Change();
}
