<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>%1: &apos;%2&apos; is not a valid integer value</source>
        <translation>%1：“%2”不是有效的整数</translation>
    </message>
    <message>
        <source>%1: %2 is outside %3 to %4</source>
        <translation>%1：%2 不在 %3 到 %4 之间</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a colour of the form #RRGGBB</source>
        <translation>%1：“%2”不是 #RRGGBB 形式的颜色</translation>
    </message>
    <message>
        <source>--keep-size and --stretch cannot be used together</source>
        <translation>--keep-size 和 --stretch 不能同时使用</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is none of exif, xmp, iptc, icc, com</source>
        <translation>%1：“%2”不是 exif、xmp、iptc、icc、com 之一</translation>
    </message>
    <message>
        <source>--keep and --strip-all cannot be used together</source>
        <translation>--keep 和 --strip-all 不能同时使用</translation>
    </message>
    <message>
        <source>--width and --height have no effect without --stretch: each picture keeps its size</source>
        <translation>没有 --stretch 时 --width 和 --height 不起作用：每张图片保留原始大小</translation>
    </message>
    <message>
        <source>the --stamp options have no effect without --stamp-text</source>
        <translation>没有 --stamp-text 时 --stamp 选项不起作用</translation>
    </message>
    <message>
        <source>--null has no effect without --files-from</source>
        <translation>没有 --files-from 时 --null 不起作用</translation>
    </message>
    <message>
        <source>no FILE or FOLDER given</source>
        <translation>没有指定文件或目录</translation>
    </message>
    <message>
        <source>Try &apos;corvane-compress --help&apos; for more information.</source>
        <translation>请用“corvane-compress --help”查看更多信息。</translation>
    </message>
    <message>
        <source>--overwrite has no effect without --output-dir</source>
        <translation>没有 --output-dir 时 --overwrite 不起作用</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not a folder</source>
        <translation>%1：“%2”不是目录</translation>
    </message>
    <message>
        <source>--skip-existing needs --output-dir</source>
        <translation>--skip-existing 需要 --output-dir</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not of the form I/N with 1 &lt;= I &lt;= N</source>
        <translation>%1：“%2”不是 I/N 的形式（1 &lt;= I &lt;= N）</translation>
    </message>
    <message>
        <source>%1: no file name given</source>
        <translation>%1：没有给出文件名</translation>
    </message>
    <message>
        <source>- (standard input) must be the only FILE</source>
        <translation>- （标准输入）必须是唯一的文件参数</translation>
    </message>
    <message>
        <source>%1: unknown format &apos;%2&apos; (png, webp, tiff, heic or all)</source>
        <translation>%1：未知格式“%2”（png、webp、tiff、heic 或 all）</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知选项“%1”。</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>未知选项：%1。</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>“%1”之后缺少值。</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>“%1”不接受值。</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; is not %3</source>
        <translation>%1：“%2”不是%3</translation>
    </message>
    <message>
        <source>%1 and %2 cannot be used together</source>
        <translation>%1 和 %2 不能同时使用</translation>
    </message>
    <message>
        <source>a size WxH of 1 to 65500 pixels</source>
        <translation>1 到 65500 像素的尺寸 WxH</translation>
    </message>
    <message>
        <source>a per cent above 0 and up to 10000</source>
        <translation>大于 0、不超过 10000 的百分比</translation>
    </message>
    <message>
        <source>a side of 1 to 65500 pixels</source>
        <translation>1 到 65500 像素的边长</translation>
    </message>
    <message>
        <source>a per cent from 0 to below 100</source>
        <translation>0 到 100 以下的百分比</translation>
    </message>
    <message>
        <source>--no-enlarge has no effect without --fit, --long-edge, --short-edge, --width-only, --height-only or --scale</source>
        <translation>没有 --fit、--long-edge、--short-edge、--width-only、--height-only 或 --scale 时，--no-enlarge 不起作用</translation>
    </message>
    <message>
        <source>a size in bytes above 0 (200K, 1.5M)</source>
        <translation>大于 0 的字节数（200K、1.5M）</translation>
    </message>
    <message>
        <source>%1 cannot be used with - (standard input)</source>
        <translation>%1 不能与 - （标准输入）同时使用</translation>
    </message>
</context>
<context>
    <name>CommandLineHelp</name>
    <message>
        <source>Picture options:</source>
        <translation>图片选项：</translation>
    </message>
    <message>
        <source>JPEG quality from 1 to 100 (default %1)</source>
        <translation>JPEG 质量，1 到 100（默认 %1）</translation>
    </message>
    <message>
        <source>keep each picture&apos;s own size (the default)</source>
        <translation>保留每张图片的原始大小（默认）</translation>
    </message>
    <message>
        <source>stretch each picture to W x H, proportions not kept</source>
        <translation>把每张图片拉伸到 W x H，不保持比例</translation>
    </message>
    <message>
        <source>target width in pixels with --stretch (default %1)</source>
        <translation>使用 --stretch 时的目标宽度，单位像素（默认 %1）</translation>
    </message>
    <message>
        <source>target height in pixels with --stretch (default %1)</source>
        <translation>使用 --stretch 时的目标高度，单位像素（默认 %1）</translation>
    </message>
    <message>
        <source>do not keep the original as FILE.bak (default: keep it,
written once and never overwritten)</source>
        <translation>不把原文件保留为 FILE.bak（默认保留：只写一次，
从不覆盖）</translation>
    </message>
    <message>
        <source>write the line of text T onto every picture</source>
        <translation>在每张图片上写一行文字 T</translation>
    </message>
    <message>
        <source>left edge of the text in pixels (default 0)</source>
        <translation>文字左边缘，单位像素（默认 0）</translation>
    </message>
    <message>
        <source>top edge of the text in pixels (default 0)</source>
        <translation>文字上边缘，单位像素（默认 0）</translation>
    </message>
    <message>
        <source>font size in points at 96 dpi (default 20)</source>
        <translation>字号，按 96 dpi 计的磅数（默认 20）</translation>
    </message>
    <message>
        <source>colour of the text (default #FF0000, red)</source>
        <translation>文字颜色（默认 #FF0000，红色）</translation>
    </message>
    <message>
        <source>Metadata options:</source>
        <translation>照片信息选项：</translation>
    </message>
    <message>
        <source>carry over only these kinds of a JPEG&apos;s metadata,
comma-separated: exif, xmp, iptc, icc (the colour
profile), com (comments); default: all of them. The
EXIF orientation is always kept</source>
        <translation>只保留 JPEG 照片信息中的这些种类，以逗号分隔：
exif、xmp、iptc、icc（颜色配置文件）、com（注释）；
默认全部保留。EXIF 方向总是保留</translation>
    </message>
    <message>
        <source>remove the GPS position from the EXIF and XMP carried
over</source>
        <translation>从保留的 EXIF 和 XMP 中清除 GPS 位置信息</translation>
    </message>
    <message>
        <source>carry over nothing but the colour profile and the EXIF
orientation, which decide how the pixels look</source>
        <translation>只保留颜色配置文件和 EXIF 方向（二者决定像素的显示），
其余照片信息全部清除</translation>
    </message>
    <message>
        <source>do not carry over the colour profile</source>
        <translation>不保留颜色配置文件</translation>
    </message>
    <message>
        <source>Input options:</source>
        <translation>输入选项：</translation>
    </message>
    <message>
        <source>also take the files and folders named in FILE, one a
line; - reads standard input</source>
        <translation>另外处理 FILE 中列出的文件和目录，每行一个；
- 表示读取标准输入</translation>
    </message>
    <message>
        <source>names in the --files-from list end with a NUL, not a
line break (as find -print0 writes them)</source>
        <translation>--files-from 列表中的名称以 NUL 结尾，而不是换行
（与 find -print0 的输出相同）</translation>
    </message>
    <message>
        <source>Report options:</source>
        <translation>报告选项：</translation>
    </message>
    <message>
        <source>report failures and warnings only</source>
        <translation>只报告失败和警告</translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation>显示本帮助并退出</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>显示版本并退出</translation>
    </message>
    <message>
        <source>Usage: corvane-compress [OPTION]... FILE|FOLDER...
Re-encode JPEG and BMP pictures in place as JPEG.

A FILE argument adds that file; a FOLDER argument adds every .jpg file of its tree,
then every .bmp file. Files whose name ends in .jpg (any case) are read as JPEG,
all others (.jpeg too) as Windows bitmaps; the result is JPEG data under the
file&apos;s own name.
</source>
        <translation>用法：corvane-compress [选项]... 文件|目录...
把 JPEG 和 BMP 图片就地重新编码为 JPEG。

文件参数添加该文件；目录参数添加其整个目录树中的每个 .jpg 文件，
然后是每个 .bmp 文件。名称以 .jpg 结尾（不区分大小写）的文件按 JPEG 读取，
其他文件（包括 .jpeg）按 Windows 位图读取；结果是以原文件名保存的 JPEG 数据。
</translation>
    </message>
    <message>
        <source>Output options:</source>
        <translation>输出选项：</translation>
    </message>
    <message>
        <source>replace files already in the output folder; never a
picture itself, nor what another file of the run wrote</source>
        <translation>替换输出目录中已有的文件；但绝不替换图片本身，
也不替换本次运行中另一个文件写出的结果</translation>
    </message>
    <message>
        <source>compress in memory only and report the sizes that would
result; nothing is written anywhere</source>
        <translation>只在内存中压缩并报告结果的大小；
不写任何文件</translation>
    </message>
    <message>
        <source>leave a picture whose result would not be smaller as
it is, without a backup (&quot;kept, not smaller&quot;; not a
failure)</source>
        <translation>结果不会更小的图片保持原样，也不做备份
（“保留，未变小”；不算失败）</translation>
    </message>
    <message>
        <source>give the result the picture&apos;s access and modification
times (a backup always keeps them)</source>
        <translation>结果保留图片的访问和修改时间
（备份总是保留它们）</translation>
    </message>
    <message>
        <source>write the results below DIR, under their own names,
instead of replacing the pictures; a FOLDER&apos;s
sub-folders are made again below DIR, and pictures
found below DIR are left out. The sources are not
touched and no backup is made; a file already in DIR
fails unless --overwrite</source>
        <translation>把结果以原文件名写到 DIR 下，而不替换图片；
目录参数的子目录在 DIR 下重建，DIR 下已有的图片不处理。
源文件不会被改动，也不做备份；DIR 中已有的文件会失败，
除非给出 --overwrite</translation>
    </message>
    <message>
        <source>compress up to N files at once (default: one a
processor the program may run on); the log keeps
the list&apos;s order</source>
        <translation>同时压缩最多 N 个文件（默认：程序可用的每个处理器一个）；
日志保持列表顺序</translation>
    </message>
    <message>
        <source>with -o: a picture whose result is already in DIR and
not older than the picture is done (&quot;already done&quot;;
not a failure, nothing written), so that a stopped
run can simply be run again; an older result is
replaced only with --overwrite</source>
        <translation>与 -o 一起：结果已在 DIR 中且不比图片旧的图片算作
已完成（“已经完成”；不算失败，不写任何文件），
中断的运行可以直接再运行一次；较旧的结果只有
加上 --overwrite 才会被替换</translation>
    </message>
    <message>
        <source>take only the files of share I of N (1 &lt;= I &lt;= N), by a
hash of each name as listed below its FOLDER (a FILE:
as given): the N shares are disjoint and together the
whole list, and a file added moves no other</source>
        <translation>只处理 N 份中第 I 份的文件（1 &lt;= I &lt;= N），按每个名称
在其文件夹下列出的形式（文件参数按给出的形式）的
散列划分：N 份互不相交，合起来就是整个列表，
新增文件不会让其他文件换份</translation>
    </message>
    <message>
        <source>take / as a FOLDER too (refused otherwise: it would
compress every picture of the machine)</source>
        <translation>也接受 / 作为文件夹（否则拒绝：那会压缩本机的
所有图片）</translation>
    </message>
    <message>
        <source>write one JSON object per file on standard output
instead of the log lines (path, status, reason,
message, bytes_before, bytes_after, width_in,
height_in, width_out, height_out, warnings,
milliseconds), and one summary object at the end
(summary, files, compressed, kept, already_done,
failed, bytes_before, bytes_after, milliseconds,
dry_run, interrupted)</source>
        <translation>在标准输出上为每个文件写一个 JSON 对象，代替日志行
（path、status、reason、message、bytes_before、
bytes_after、width_in、height_in、width_out、
height_out、warnings、milliseconds），最后再写一个
汇总对象（summary、files、compressed、kept、
already_done、failed、bytes_before、bytes_after、
milliseconds、dry_run、interrupted）</translation>
    </message>
    <message>
        <source>write the same JSON objects to FILE, the log staying
on standard output</source>
        <translation>把同样的 JSON 对象写到 FILE，日志仍在标准输出上</translation>
    </message>
    <message>
        <source>W, H, Q, X, Y and S are 32-bit integers (decimal, or hexadecimal after $ or 0x).

Each file is logged on standard output as the window logs it. Everything else
goes to standard error: the reason for every file that failed, as
&quot;corvane-compress: FILE: REASON&quot;, and a closing summary (files, bytes before
and after, the change in per cent, failures, time). When standard error is a
terminal, a progress bar and each file&apos;s size change are shown there too.

Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error;
3 when the report could not be written (standard output or the JSON file:
a full disk, a closed pipe), which stops the run as a signal does;
130 after Ctrl+C (SIGINT), 143 after SIGTERM: no further file is started, those
under way are finished, and the totals line covers what was done.
</source>
        <translation>W、H、Q、X、Y 和 S 是 32 位整数（十进制，或在 $ 或 0x 之后的十六进制）。

每个文件都像窗口那样记录在标准输出上。其他内容都写到标准错误：
每个失败文件的原因，形如“corvane-compress: 文件: 原因”，以及最后的汇总
（文件数、前后字节数、变化百分比、失败数、用时）。标准错误是终端时，
还会在那里显示进度条和每个文件的大小变化。

退出状态：所有文件成功时为 0，有文件失败时为 1，用法错误时为 2；
报告无法写出时（标准输出或 JSON 文件：磁盘已满、管道已关闭）为 3，
这时运行像收到信号一样停止；
Ctrl+C（SIGINT）后为 130，SIGTERM 后为 143：不再开始新的文件，
进行中的文件会完成，汇总行包括已完成的部分。
</translation>
    </message>
    <message>
        <source>also scan FOLDERs for these formats after the .jpg and
.bmp files: all, or a list such as png,webp,tiff,heic.
Such a picture (.png, .webp, .tif, .tiff, .heic, .heif,
named or found) stays as it is: its result is NAME.jpg
beside it (or below DIR), never over an existing file
unless --overwrite, never over a picture of the run</source>
        <translation>扫描文件夹时在 .jpg 和 .bmp 文件之后还加入这些格式：
all，或如 png,webp,tiff,heic 的列表。这类图片（.png、
.webp、.tif、.tiff、.heic、.heif，无论指定还是找到）
保持原样：结果为旁边的 NAME.jpg（或在 DIR 下），
除非 --overwrite 否则不覆盖已有文件，也绝不覆盖本次的图片</translation>
    </message>
    <message>
        <source>fit each picture inside W x H, proportions kept; the
sizes below also keep them, resample with a Lanczos-3
filter and take the picture as shown (its EXIF
orientation), each side rounded, at least 1 pixel</source>
        <translation>每张图片按比例缩放到 W x H 以内；以下各尺寸也保持
比例，用 Lanczos-3 滤波重新采样，按图片显示的方向
（EXIF 方向）计算，每边四舍五入，至少 1 像素</translation>
    </message>
    <message>
        <source>make the longer side N pixels</source>
        <translation>长边设为 N 像素</translation>
    </message>
    <message>
        <source>make the shorter side N pixels</source>
        <translation>短边设为 N 像素</translation>
    </message>
    <message>
        <source>make the width W pixels, the height following</source>
        <translation>宽度设为 W 像素，高度随之变化</translation>
    </message>
    <message>
        <source>make the height H pixels, the width following</source>
        <translation>高度设为 H 像素，宽度随之变化</translation>
    </message>
    <message>
        <source>scale each picture to P per cent</source>
        <translation>每张图片缩放到 P %</translation>
    </message>
    <message>
        <source>with the sizes above: a picture already within the
target keeps its size</source>
        <translation>与以上尺寸一起使用：已在目标以内的图片
保持原始大小</translation>
    </message>
    <message>
        <source>make each result at most SIZE bytes (200K, 1.5M; K is
1024) at the highest quality up to Q that fits; the
picture is held in memory, decoded once and encoded
up to 8 times; one that does not fit even at quality
1 fails and stays as it is</source>
        <translation>每个结果不超过 SIZE 字节（200K、1.5M；K 为 1024），
取不超过 Q 且能满足的最高画质；图片保存在内存中，
解码一次，最多编码 8 次；画质为 1 仍超出的图片
算失败，保持原样</translation>
    </message>
    <message>
        <source>leave a picture as it is unless its result is at least
P per cent smaller (implies --only-smaller)</source>
        <translation>结果至少小 P % 才写入，否则图片保持原样
（包含 --only-smaller）</translation>
    </message>
    <message>
        <source>optimal Huffman tables: a smaller file, the same pixels</source>
        <translation>最优哈夫曼表：文件更小，像素不变</translation>
    </message>
    <message>
        <source>progressive output for every picture (the same pixels);
by default only a progressive JPEG stays progressive</source>
        <translation>每张图片都输出渐进式 JPEG（像素不变）；
默认只有渐进式 JPEG 保持渐进式</translation>
    </message>
    <message>
        <source>Files named .png, .webp, .tif, .tiff, .heic or .heif (any case) are read in their
own format; each result is NAME.jpg beside its picture, which stays as it is.
A folder adds them only with --formats.
</source>
        <translation>名为 .png、.webp、.tif、.tiff、.heic 或 .heif（不分大小写）的文件按其自身格式读取；
结果是图片旁边的 NAME.jpg，原图保持不变。
目录只有在使用 --formats 时才加入这些文件。
</translation>
    </message>
    <message>
        <source>With - as the only FILE (corvane-compress [OPTION]... -), one picture is read
from standard input, as JPEG or BMP by its first bytes, and its JPEG written
to standard output, nothing else; a failure writes nothing there, its reason
goes to standard error and the exit status is 1.
</source>
        <translation>以 - 作为唯一的文件参数时（corvane-compress [选项]... -），从标准输入读取一张图片，
按其开头的字节识别为 JPEG 或 BMP，并只把它的 JPEG 写到标准输出；
失败时标准输出上什么也不写，原因写到标准错误，退出状态为 1。
</translation>
    </message>
</context>
<context>
    <name>CompressOutcome</name>
    <message>
        <source>compressed</source>
        <translation>压缩成功</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>not a BMP file</source>
        <translation>不是 BMP 文件</translation>
    </message>
    <message>
        <source>not a JPEG file</source>
        <translation>不是 JPEG 文件</translation>
    </message>
    <message>
        <source>unsupported colour space</source>
        <translation>不支持的色彩空间</translation>
    </message>
    <message>
        <source>picture too large</source>
        <translation>图片太大</translation>
    </message>
    <message>
        <source>target size out of range</source>
        <translation>目标尺寸超出范围</translation>
    </message>
    <message>
        <source>damaged picture data</source>
        <translation>图片数据已损坏</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>cannot read the file</source>
        <translation>无法读取文件</translation>
    </message>
    <message>
        <source>cannot write the file</source>
        <translation>无法写入文件</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>文件是只读的</translation>
    </message>
    <message>
        <source>the backup could not be made</source>
        <translation>无法创建备份</translation>
    </message>
    <message>
        <source>the text stamp could not be drawn</source>
        <translation>无法绘制文字水印</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>the file changed while being compressed</source>
        <translation>压缩期间文件被修改</translation>
    </message>
    <message>
        <source>the output file exists</source>
        <translation>输出文件已存在</translation>
    </message>
    <message>
        <source>the output file is the picture itself</source>
        <translation>输出文件就是图片本身</translation>
    </message>
    <message>
        <source>another file of the run has the same output file</source>
        <translation>本次运行的另一个文件使用同一个输出文件</translation>
    </message>
    <message>
        <source>: </source>
        <comment>between a reason and what it is about</comment>
        <translation>：</translation>
    </message>
    <message>
        <source> (%1)</source>
        <comment>the system&apos;s own words after a reason</comment>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>cannot fit in the size limit</source>
        <translation>无法满足大小限制</translation>
    </message>
</context>
<context>
    <name>CompressRun</name>
    <message>
        <source>%1: cannot read: %2</source>
        <translation>%1：无法读取：%2</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>警告：%1</translation>
    </message>
    <message>
        <source>warning: no JPEG or BMP file found</source>
        <translation>警告：没有找到 JPEG 或 BMP 文件</translation>
    </message>
    <message numerus="yes">
        <source>warning: %n file(s) already below the output folder left out</source>
        <translation>
            <numerusform>警告：%n 个已在输出目录下的文件未处理</numerusform>
        </translation>
    </message>
    <message>
        <source>%1, written from %2</source>
        <translation>%1，由 %2 写入</translation>
    </message>
    <message>
        <source>%1: cannot write: %2</source>
        <translation>%1：无法写入：%2</translation>
    </message>
    <message>
        <source>%1: every picture of the machine is below it; refused (--no-preserve-root takes it)</source>
        <translation>%1：本机所有图片都在其下，已拒绝（使用 --no-preserve-root 才会处理）</translation>
    </message>
    <message>
        <source>a name in the list is longer than %1 bytes</source>
        <translation>列表中有名称超过 %1 字节</translation>
    </message>
    <message>
        <source>warning: the system let only %1 of %2 workers start; the run went on with those</source>
        <translation>警告：系统只允许启动 %2 个工作线程中的 %1 个；本次运行用这些继续</translation>
    </message>
    <message>
        <source>the list has more than %1 entries</source>
        <translation>列表超过 %1 项</translation>
    </message>
</context>
<context>
    <name>FilterMode</name>
    <message>
        <source>cannot hold the picture: %1</source>
        <translation>无法保存图片数据：%1</translation>
    </message>
    <message>
        <source>cannot read standard input: %1</source>
        <translation>无法读取标准输入：%1</translation>
    </message>
    <message>
        <source>not a JPEG or BMP picture</source>
        <translation>不是 JPEG 或 BMP 图片</translation>
    </message>
</context>
<context>
    <name>OutcomeText</name>
    <message>
        <source>kept, not smaller</source>
        <translation>保留原样，未变小</translation>
    </message>
    <message numerus="yes">
        <source>damaged data read through (%n warning(s))</source>
        <translation>
            <numerusform>数据已损坏，已尽量读出（%n 个警告）</numerusform>
        </translation>
    </message>
    <message>
        <source>already done</source>
        <translation>已经完成</translation>
    </message>
    <message>
        <source>only the first of several frames or pages</source>
        <translation>只压缩了多帧或多页中的第一帧（页）</translation>
    </message>
    <message>
        <source>kept, gain below %1 %</source>
        <translation>保留原样，变小不足 %1 %</translation>
    </message>
</context>
<context>
    <name>RunReport</name>
    <message>
        <source>only names ending in .jpg are read as JPEG; others as BMP</source>
        <translation>只有以 .jpg 结尾的文件按 JPEG 读取，其他按 BMP 读取</translation>
    </message>
    <message>
        <source>standard output: cannot write: %1</source>
        <translation>标准输出：无法写入：%1</translation>
    </message>
    <message>
        <source>%1: cannot write: %2</source>
        <translation>%1：无法写入：%2</translation>
    </message>
</context>
<context>
    <name>RunSummary</name>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n 个文件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n 个失败</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>用时 %1 秒</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the parts of the summary</comment>
        <translation>，</translation>
    </message>
    <message numerus="yes">
        <source>%n kept (not smaller)</source>
        <translation>
            <numerusform>%n 个保留原样（未变小）</numerusform>
        </translation>
    </message>
    <message>
        <source>nothing written (dry run)</source>
        <translation>未写入任何文件（试运行）</translation>
    </message>
    <message numerus="yes">
        <source>%n already done</source>
        <translation>
            <numerusform>%n 个已经完成</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n kept (gain below %1 %)</source>
        <translation>
            <numerusform>%n 个保留原样（变小不足 %1 %）</numerusform>
        </translation>
    </message>
</context>
</TS>
