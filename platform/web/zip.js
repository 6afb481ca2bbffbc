// A zip archive without compression (the panel's Download): each entry is
// dated by its file's last change, as a DOS date and time in local time (what
// zip readers show) and, exactly, as a Unix time in the extended timestamp
// field that unzip prefers. See docs/deliberate.md, W13.
(function () {
  'use strict';
  const page = Module.tilepadPage;

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // DOS time and date of a moment: local time, seconds in steps of 2, years
  // 1980 to 2107 (a moment outside them takes the nearest end).
  function dosDateTime(milliseconds) {
    let when = new Date(milliseconds);
    if (isNaN(when.getTime()) || when.getFullYear() < 1980) when = new Date(1980, 0, 1, 0, 0, 0);
    if (when.getFullYear() > 2107) when = new Date(2107, 11, 31, 23, 59, 58);
    return {
      time: (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
      date: ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
    };
  }

  // The extended timestamp field (0x5455): the modification time only.
  function unixTimeField(milliseconds) {
    const field = new DataView(new ArrayBuffer(9));
    field.setUint16(0, 0x5455, true);
    field.setUint16(2, 5, true);
    field.setUint8(4, 1);
    field.setUint32(5, Math.max(0, Math.min(0xFFFFFFFF, Math.floor(milliseconds / 1000))), true);
    return field;
  }

  // entries: {name, bytes (Uint8Array), time (ms since 1970)}. A name beyond
  // ASCII is stored as UTF-8 and flagged so (bit 11).
  function storedZip(entries) {
    const parts = [], central = [];
    let offset = 0;
    for (const entry of entries) {
      const name = new TextEncoder().encode(entry.name);
      const crc = crc32(entry.bytes), size = entry.bytes.length;
      const flags = name.some((b) => b >= 0x80) ? 0x0800 : 0;
      const stamp = dosDateTime(entry.time), extra = unixTimeField(entry.time);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true);
      local.setUint16(6, flags, true);
      local.setUint16(10, stamp.time, true);
      local.setUint16(12, stamp.date, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, size, true);
      local.setUint32(22, size, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, extra.byteLength, true);
      const header = new DataView(new ArrayBuffer(46));
      header.setUint32(0, 0x02014b50, true);
      header.setUint16(4, 10, true);
      header.setUint16(6, 10, true);
      header.setUint16(8, flags, true);
      header.setUint16(12, stamp.time, true);
      header.setUint16(14, stamp.date, true);
      header.setUint32(16, crc, true);
      header.setUint32(20, size, true);
      header.setUint32(24, size, true);
      header.setUint16(28, name.length, true);
      header.setUint16(30, extra.byteLength, true);
      header.setUint32(42, offset, true);
      parts.push(local, name, extra, entry.bytes);
      central.push(header, name, extra);
      offset += 30 + name.length + extra.byteLength + size;
    }
    const centralSize = central.reduce((n, p) => n + p.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end]);
  }

  page.zip = { storedZip: storedZip, dosDateTime: dosDateTime };
})();
