#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <functional>

// The preview picture box: shows its picture stretched to the whole box, proportions not kept.
//
// Load() picks the decoder by the file's extension, ignoring case: "jpg" and "jpeg" read the
// file's bytes now and decode them at the next paint; "bmp" decodes through the strict bitmap
// reader; "ico" through Qt's icon reader. Any other extension, a missing file, anything but a
// regular file, or content the decoder rejects leaves the box as it was and returns false. JPEG
// data that cannot be decoded leave the box empty and report "JPEG error #<code>" once through the
// error sink.
class PreviewBox : public QWidget
{
    Q_OBJECT

public:
    using ErrorSink = std::function<void(const QString &message)>;

    explicit PreviewBox(QWidget *parent = nullptr);

    void setErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }
    bool Load(const QString &path);

    // The picture as decoded (not stretched); null while nothing is shown or decoding is due.
    QImage picture() const { return m_picture; }
    bool decodePending() const { return m_decodeDue; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool loadJpeg(const QString &path);
    bool loadBmp(const QString &path);
    bool loadIcon(const QString &path);
    void decodePendingJpeg();
    void showPicture(const QImage &picture);

    QImage m_picture;
    QByteArray m_jpegData;
    bool m_decodeDue = false;
    ErrorSink m_errorSink;
};
