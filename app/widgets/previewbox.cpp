/*
 * Decodes BMP and ICO files inside Load(), but only reads a JPEG there: its bytes wait in
 * m_jpegData, flagged by m_decodeDue, until paintEvent() decodes them. A BMP or ICO failure is
 * therefore known to the caller at once, while a JPEG one surfaces later through the error sink.
 * All painting works from m_picture.
 */
#include "previewbox.h"

#include "common/asciicase.h"
#include "common/filename.h"
#include "render/preview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

PreviewBox::PreviewBox(QWidget *parent)
    : QWidget(parent)
{}

bool PreviewBox::Load(const QString &path)
{
    // Each loader opens only a regular file: a named pipe would wait for a writer.
    const QString extension = UpperAscii(QFileInfo(path).suffix());
    if (extension == u"JPG" || extension == u"JPEG")
        return loadJpeg(path);
    if (extension == u"BMP")
        return loadBmp(path);
    if (extension == u"ICO")
        return loadIcon(path);
    return false; // metafiles and everything else: no decoder here
}

bool PreviewBox::loadJpeg(const QString &path)
{
    QFile file;
    if (OpenRegularFile(file, path) != RegularFileOpening::Opened)
        return false;
    m_jpegData = file.readAll();
    m_decodeDue = true;
    // Dropped now, so that a failed decode leaves an empty box, not the previous picture.
    m_picture = QImage();
    update();
    return true;
}

bool PreviewBox::loadBmp(const QString &path)
{
    try {
        // Decoding comes first: if it throws, showPicture() has not run and the box is unchanged.
        showPicture(DecodeBmpPreview(path, size()));
        return true;
    } catch (const CorvaneError &) {
        return false;
    }
}

bool PreviewBox::loadIcon(const QString &path)
{
    QFile file;
    if (OpenRegularFile(file, path) != RegularFileOpening::Opened)
        return false;
    QImageReader reader(&file, "ico");
    // Otherwise Qt could fall back on the content and accept, say, a PNG named .ico.
    reader.setAutoDetectImageFormat(false);
    const QImage icon = reader.read();
    if (icon.isNull())
        return false;
    showPicture(icon);
    return true;
}

void PreviewBox::showPicture(const QImage &picture)
{
    // A JPEG still waiting would replace this picture at the next paint.
    m_jpegData.clear();
    m_decodeDue = false;
    m_picture = picture;
    update();
}

void PreviewBox::decodePendingJpeg()
{
    const QByteArray data = std::exchange(m_jpegData, QByteArray());
    // Cleared before decoding, so that bad data are not tried again at each paint.
    m_decodeDue = false;
    try {
        m_picture = DecodeJpegPreview(data, size());
    } catch (const JpegError &error) {
        // A message box must not open inside a paint event.
        const QString message = QStringLiteral("JPEG error #%1").arg(error.code());
        QTimer::singleShot(0, this, [this, message] {
            if (m_errorSink)
                m_errorSink(message);
        });
    }
}

void PreviewBox::paintEvent(QPaintEvent *)
{
    if (decodePending())
        decodePendingJpeg();
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_picture);
}
