#pragma once

#include <QString>
#include <QStringList>

namespace corvanta::KeptArrangements {

// An arrangement a copy of the program put beside the layout file instead of over another copy's
// newer file ("layout-kept-<time>.json") is told to the user in an alert naming it. Until that
// alert has been shown a mark beside it (".<name>.untold") says it is still to be told: a copy
// that ends right after keeping one (a logout within its save delay) cannot tell, and then the
// next start of any copy sharing the folder does.
//
// The mark is made before its arrangement is put in place, and held (locked) by its maker until
// then: a start that looks meanwhile leaves it alone, and removes only a mark nobody holds whose
// arrangement is not there. A mark and its file so come and go under the mark's own lock.
class UntoldMark {
public:
    enum class Made {
        made,
        taken,  // something is at the mark's name already (another copy's mark, a pipe, a link):
                // the arrangement takes another name, one whose mark can be made
        failed, // the mark cannot be made (the disk full, no right to the folder): logged
    };

    // Makes and holds the mark of `copy`, which is not yet there.
    explicit UntoldMark(const QString& copy);
    // Lets go of it: `copy` is in place, or the mark was withdrawn.
    ~UntoldMark();
    UntoldMark(const UntoldMark&) = delete;
    UntoldMark& operator=(const UntoldMark&) = delete;

    Made made() const { return m_made; }
    // The arrangement did not go in place after all: the mark goes.
    void withdraw();

private:
    QByteArray m_mark;
    int m_fd = -1;
    Made m_made = Made::failed;
};

// An alert naming `copy` was shown (or it was never made): its mark goes.
void markTold(const QString& copy);
// The arrangements in `folder` still to be told, oldest first. A mark nobody holds whose
// arrangement is no longer there goes; one a running copy still holds is left to that copy.
QStringList untold(const QString& folder);

} // namespace corvanta::KeptArrangements
