#!/usr/bin/python3
"""Takes a received message apart with Python's own MIME parser.

  mail_summary.py MESSAGE.eml OUTDIR

Writes to OUTDIR, texts as UTF-8 bytes:
  subject          the decoded Subject
  from, to, cc     the decoded address headers (as the parser renders them)
  date, message-id the header values
  body             the decoded bytes of the text part, in its own charset
  body-text        the text part's text (its bytes read in its charset)
  charset          the text part's charset label
  attachments      the number of attachment parts
  attachment-N.name      the file name the parser reports (policy default)
  attachment-N.filename  the filename parameter as an older reader takes it
                         (compat32: RFC 2231 decoded, else encoded words decoded)
  attachment-N.name-param the name parameter of Content-Type, the same way
  attachment-N.data      the decoded bytes
  defects          one line per defect the parser noticed, in the message, its
                   parts and every header field (empty when none)
Exit code 0 when the message parsed, 1 otherwise.
"""
import email
import email.header
import email.policy
import email.utils
import os
import sys


def decoded(value):
    parts = []
    for text, charset in email.header.decode_header(value):
        parts.append(text.decode(charset or "ascii") if isinstance(text, bytes) else text)
    return "".join(parts)


def parameter(value):
    """A compat32 parameter: RFC 2231 triples decoded, plain values' encoded words decoded."""
    if isinstance(value, tuple):
        return email.utils.collapse_rfc2231_value(value)
    return decoded(value or "")


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def main():
    path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    defects = [type(d).__name__ for d in msg.defects]
    for key in ("subject", "from", "to", "cc", "date", "message-id"):
        write(out, key, str(msg.get(key, "")))
    count = 0
    body = None
    text = ""
    charset = ""
    for part in msg.walk():
        defects += [type(d).__name__ for d in part.defects]
        for key, value in part.items():
            defects += ["%s: %s" % (key, d) for d in getattr(value, "defects", ())]
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            count += 1
            legacy = email.message_from_bytes(part.as_bytes(), policy=email.policy.compat32)
            write(out, "attachment-%d.name" % count, part.get_filename() or "")
            write(out, "attachment-%d.filename" % count,
                  parameter(legacy.get_param("filename", header="content-disposition")))
            write(out, "attachment-%d.name-param" % count, parameter(legacy.get_param("name")))
            write(out, "attachment-%d.data" % count, part.get_payload(decode=True))
        elif body is None and part.get_content_type() == "text/plain":
            body = part.get_payload(decode=True)
            charset = part.get_content_charset() or ""
            text = part.get_content()
    write(out, "body", body or b"")
    write(out, "body-text", text)
    write(out, "charset", charset)
    write(out, "attachments", str(count))
    write(out, "defects", "".join(d + "\n" for d in defects))
    return 0


if __name__ == "__main__":
    sys.exit(main())
