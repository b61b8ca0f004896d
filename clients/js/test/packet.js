// Reads a binary data packet (.cds) as the service saves staged tables: the 24-byte header,
// the field descriptors with their properties, the dataset properties, then the rows (status
// byte, 2 bits per field, the values). Written from the packet format's description, apart
// from the program's own reader, so that a test reads back what the service wrote.
const MAGIC = 0xbde01996;

export function readPacket(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const u8 = () => view.getUint8(at++);
  const u16 = () => ((at += 2), view.getUint16(at - 2, true));
  const u32 = () => ((at += 4), view.getUint32(at - 4, true));
  const text = (length) => ((at += length), new TextDecoder().decode(bytes.subarray(at - length, at)));
  const prefixed = (width) => (width === 1 ? u8() : width === 2 ? u16() : u32());

  if (u32() !== MAGIC) throw new Error("not a data packet");
  at = 12;
  const fieldCount = u16();
  const rowCount = u32();
  u32(); // flags
  const dataOffset = u16();
  const skipProperty = () => {
    text(u8()); // name
    const size = u16();
    const type = u16();
    if (type & 0x80) at += u32() * size;
    else if (type & 0x40) at += prefixed(size);
    else at += size;
  };
  const fields = [];
  for (let f = 0; f < fieldCount; f++) {
    const name = text(u8());
    const size = u16();
    const type = u16();
    u16(); // attributes
    const properties = u16();
    for (let p = 0; p < properties; p++) skipProperty();
    fields.push({ name, size, type });
  }
  const datasetProperties = u16();
  for (let p = 0; p < datasetProperties; p++) skipProperty();
  if (at !== dataOffset) throw new Error(`rows start at ${at}, the header says ${dataOffset}`);

  const rows = [];
  for (let r = 0; r < rowCount; r++) {
    u8(); // row status
    const statusBytes = Math.ceil(fieldCount / 4);
    const status = bytes.subarray(at, at + statusBytes);
    at += statusBytes;
    const row = fields.map((field, f) => {
      if (((status[f >> 2] >> ((f & 3) * 2)) & 3) !== 0) return null;
      if (!(field.type & 0x40)) throw new Error(`field ${field.name} is not text`);
      return text(prefixed(field.size));
    });
    rows.push(row);
  }
  return { fields: fields.map((f) => f.name), rows };
}
