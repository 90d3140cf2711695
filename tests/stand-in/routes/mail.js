'use strict';

const crypto = require('crypto');

const { handler, BadRule } = require('../lib/control');
const { authenticate } = require('./auth');

// GET /mail/account answers the mailbox of the bearer token's user: 200 with the account
// when one is set, 404 {"error":"mail_account_not_found"} when the user has none, 401 without
// a live access token. Server errors and delays come from the generic switches
// (POST /__control/fail or /__control/delay with "path":"/mail/account").
//
// POST /__control/mail/account {"userId":"u1","account":{...} | null} sets or removes a
// user's mailbox; {"userId":"u1"} with no "account" sets a default one. Reset removes all.
//
// The rest of "/mail" (folders, messages, drafts, attachments, application passwords) answers
// only for a user with a mailbox (else 404 "mail_account_not_found"). Each mailbox starts with
// the five role folders and a custom "Archive/2024 Q1"; the inbox holds 45 messages (pages of
// 20, newest first, "nextCursor" while older ones exist). Message 45 carries three attachments
// whose names try to leave their folder or run ("../escape.txt", "a\\b.txt", "setup.exe").
// Control:
//   POST /__control/mail/folders {"userId","folders":[...]}            replaces the folder list
//   POST /__control/mail/messages {"userId","folder","messages":[...]} replaces a folder's list
//   POST /__control/mail/send-limit {"userId","mode":"status"|"code"|null} refuses sends
//   GET  /__control/mail/sent?userId=u1  the messages sent, with attachment sizes in bytes
//   GET  /__control/mail/app-passwords?userId=u1  the stored passwords (ids and labels)
function defaultAccount(userId) {
  return {
    address: `${userId}@mail.orvelid.example`,
    localpart: userId,
    domain: 'mail.orvelid.example',
    status: 'active',
    clientSettings: {
      host: 'mail.orvelid.example',
      imapPort: 993,
      smtpPort: 465,
      login: `${userId}@mail.orvelid.example`,
    },
  };
}

const RESERVED = new Set(['admin', 'postmaster', 'root', 'abuse', 'support']);
const PAGE_SIZE = 20;

function roleFolders() {
  return [
    { path: 'INBOX', role: 'inbox', name: 'INBOX' },
    { path: 'Sent', role: 'sent', name: 'Sent' },
    { path: 'Drafts', role: 'drafts', name: 'Drafts' },
    { path: 'Junk', role: 'junk', name: 'Junk' },
    { path: 'Trash', role: 'trash', name: 'Trash' },
    { path: 'Archive/2024 Q1', role: 'custom', name: 'Archive/2024 Q1' },
  ];
}

function seedMessages() {
  const out = [];
  const base = Date.UTC(2026, 2, 1, 8, 0, 0);
  for (let uid = 1; uid <= 45; uid += 1) {
    const m = {
      uid,
      from: `Sender ${uid} <sender${uid}@example.org>`,
      fromAddress: `sender${uid}@example.org`,
      to: 'me@example.org',
      subject: `Message ${uid}`,
      date: new Date(base + uid * 3600 * 1000).toISOString(),
      seen: uid % 3 === 0,
      snippet: `The start of message ${uid}`,
      text: `Hello,\n\nthis is message ${uid}.\n`,
      html: `<p>Hello <img src="https://tracker.example/${uid}.png"><script>alert(1)</script></p>`,
      messageId: `<m${uid}@example.org>`,
      attachments: [],
    };
    if (uid === 45) {
      m.attachments = [
        { index: 0, filename: '../escape.txt', contentType: 'text/plain', data: 'escape' },
        { index: 1, filename: 'a\\b.txt', contentType: 'text/plain', data: 'backslash' },
        { index: 2, filename: 'setup.exe', contentType: 'application/x-msdownload', data: 'MZ' },
      ];
    }
    out.push(m);
  }
  return out;
}

function listItem(m) {
  return {
    uid: m.uid,
    from: m.from,
    fromAddress: m.fromAddress,
    subject: m.subject,
    date: m.date,
    seen: !!m.seen,
    snippet: m.snippet,
    hasAttachments: (m.attachments || []).length > 0,
  };
}

function fullMessage(m) {
  return {
    uid: m.uid,
    from: m.from,
    to: m.to,
    subject: m.subject,
    date: m.date,
    messageId: m.messageId,
    html: m.html,
    text: m.text,
    attachments: (m.attachments || []).map((a) => ({
      index: a.index,
      filename: a.filename,
      contentType: a.contentType,
      size: Buffer.byteLength(a.data || ''),
    })),
  };
}

module.exports = function registerMail(app, io, state, control) {
  state.mail = { accounts: new Map(), boxes: new Map() }; // userId -> account, mailbox
  state.onReset(() => {
    state.mail.accounts.clear();
    state.mail.boxes.clear();
  });

  function box(userId) {
    let b = state.mail.boxes.get(userId);
    if (!b) {
      b = {
        folders: roleFolders(),
        messages: new Map([['INBOX', seedMessages()]]),
        nextUid: 1000,
        sendLimit: null,
        sent: [],
        appPasswords: [],
        nextPasswordId: 1,
      };
      state.mail.boxes.set(userId, b);
    }
    return b;
  }

  // The user of a request with a mailbox, or undefined after answering 401 or 404.
  function mailUser(req, res) {
    const userId = authenticate(state, req);
    if (userId === undefined) {
      res.status(401).json({ error: 'unauthorized' });
      return undefined;
    }
    if (!state.mail.accounts.get(userId)) {
      res.status(404).json({ error: 'mail_account_not_found', code: 'mail_account_not_found' });
      return undefined;
    }
    return userId;
  }

  function folderMessages(b, folder) {
    if (!b.messages.has(folder)) b.messages.set(folder, []);
    return b.messages.get(folder);
  }

  function findMessage(b, folder, uid) {
    return folderMessages(b, folder).find((m) => m.uid === uid);
  }

  function textOf(v) {
    return typeof v === 'string' ? v : '';
  }

  app.get('/mail/availability', (req, res) => {
    const userId = authenticate(state, req);
    if (userId === undefined) return res.status(401).json({ error: 'unauthorized' });
    const localpart = textOf(req.query.localpart);
    if (!/^[a-z0-9._-]{3,64}$/.test(localpart)) {
      return res.json({ localpart, available: false, reason: 'invalid' });
    }
    if (RESERVED.has(localpart)) {
      return res.json({ localpart, available: false, reason: 'RESERVED' });
    }
    const taken = [...state.mail.accounts.values()].some((a) => a.localpart === localpart);
    return res.json(taken ? { localpart, available: false, reason: 'taken' } : { localpart, available: true });
  });

  app.post('/mail/account', (req, res) => {
    const userId = authenticate(state, req);
    if (userId === undefined) return res.status(401).json({ error: 'unauthorized' });
    const localpart = textOf(req.body && req.body.localpart);
    const taken = [...state.mail.accounts.values()].some((a) => a.localpart === localpart);
    if (!/^[a-z0-9._-]{3,64}$/.test(localpart) || RESERVED.has(localpart) || taken) {
      return res.status(409).json({ error: 'mail_address_taken', message: 'address not available' });
    }
    const account = defaultAccount(userId);
    account.localpart = localpart;
    account.address = `${localpart}@${account.domain}`;
    account.clientSettings.login = account.address;
    state.mail.accounts.set(userId, account);
    return res.json(account);
  });

  app.get('/mail/unread-count', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const inbox = folderMessages(box(userId), 'INBOX');
    return res.json({ unseen: inbox.filter((m) => !m.seen).length });
  });

  app.get('/mail/folders', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    return res.json({
      folders: b.folders.map((f) => {
        const list = folderMessages(b, f.path);
        return { ...f, total: list.length, unseen: list.filter((m) => !m.seen).length };
      }),
    });
  });

  app.post('/mail/folders', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const name = textOf(req.body && req.body.name);
    if (!name) return res.status(400).json({ error: 'bad_request', message: 'name required' });
    const b = box(userId);
    if (!b.folders.some((f) => f.path === name)) b.folders.push({ path: name, role: 'custom', name });
    return res.json({ ok: true });
  });

  app.delete('/mail/folders', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const path = textOf(req.query.path);
    const b = box(userId);
    const at = b.folders.findIndex((f) => f.path === path && f.role === 'custom');
    if (at < 0) return res.status(404).json({ error: 'folder_not_found' });
    b.folders.splice(at, 1);
    b.messages.delete(path);
    return res.json({ ok: true });
  });

  app.get('/mail/messages', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const folder = textOf(req.query.folder) || 'INBOX';
    const before = req.query.beforeUid === undefined ? Infinity : Number(req.query.beforeUid);
    const sorted = folderMessages(box(userId), folder)
      .filter((m) => m.uid < before)
      .sort((a, b) => b.uid - a.uid);
    const page = sorted.slice(0, PAGE_SIZE);
    const answer = { items: page.map(listItem) };
    if (sorted.length > PAGE_SIZE) answer.nextCursor = page[page.length - 1].uid;
    return res.json(answer);
  });

  app.get('/mail/messages/:uid', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const m = findMessage(box(userId), textOf(req.query.folder) || 'INBOX', Number(req.params.uid));
    if (!m) return res.status(404).json({ error: 'message_not_found' });
    return res.json(fullMessage(m));
  });

  app.delete('/mail/messages/:uid', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const list = folderMessages(box(userId), textOf(req.query.folder) || 'INBOX');
    const at = list.findIndex((m) => m.uid === Number(req.params.uid));
    if (at < 0) return res.status(404).json({ error: 'message_not_found' });
    list.splice(at, 1);
    return res.json({ ok: true });
  });

  for (const [action, seen] of [['read', true], ['unread', false]]) {
    app.post(`/mail/messages/:uid/${action}`, (req, res) => {
      const userId = mailUser(req, res);
      if (userId === undefined) return undefined;
      const m = findMessage(box(userId), textOf(req.query.folder) || 'INBOX', Number(req.params.uid));
      if (!m) return res.status(404).json({ error: 'message_not_found' });
      m.seen = seen;
      return res.json({ ok: true });
    });
  }

  app.post('/mail/messages/:uid/move', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    const from = textOf(req.body && req.body.fromFolder);
    const to = textOf(req.body && req.body.toFolder);
    if (!b.folders.some((f) => f.path === to)) return res.status(404).json({ error: 'folder_not_found' });
    const list = folderMessages(b, from);
    const at = list.findIndex((m) => m.uid === Number(req.params.uid));
    if (at < 0) return res.status(404).json({ error: 'message_not_found' });
    const [m] = list.splice(at, 1);
    folderMessages(b, to).push(m);
    return res.json({ ok: true });
  });

  app.post('/mail/messages', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    if (b.sendLimit === 'status') {
      return res.status(429).json({ error: 'too_many_requests', message: 'slow down' });
    }
    if (b.sendLimit === 'code') {
      return res.status(403).json({ error: 'mail_send_daily_limit', message: 'mail_send_daily_limit' });
    }
    const body = req.body || {};
    if (!textOf(body.to)) return res.status(400).json({ error: 'bad_request', message: 'to required' });
    const attachments = Array.isArray(body.attachments) ? body.attachments : [];
    const record = {
      to: body.to,
      subject: textOf(body.subject),
      text: textOf(body.text),
      inReplyTo: body.inReplyTo === undefined ? null : body.inReplyTo,
      keys: Object.keys(body),
      attachments: attachments.map((a) => ({
        filename: a.filename,
        size: Buffer.from(textOf(a.contentBase64), 'base64').length,
      })),
    };
    b.sent.push(record);
    const uid = b.nextUid++;
    folderMessages(b, 'Sent').push({
      uid, from: 'me', fromAddress: '', to: record.to, subject: record.subject,
      date: new Date().toISOString(), seen: true, snippet: record.text.slice(0, 80),
      text: record.text, attachments: [],
    });
    return res.json({ ok: true });
  });

  app.post('/mail/drafts', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    const body = req.body || {};
    const drafts = folderMessages(b, 'Drafts');
    if (typeof body.replaceUid === 'number') {
      const at = drafts.findIndex((m) => m.uid === body.replaceUid);
      if (at >= 0) drafts.splice(at, 1);
    }
    const uid = b.nextUid++;
    drafts.push({
      uid, from: 'me', fromAddress: '', to: textOf(body.to), subject: textOf(body.subject),
      date: new Date().toISOString(), seen: true, snippet: textOf(body.text).slice(0, 80),
      text: textOf(body.text), attachments: [],
    });
    return res.json({ uid });
  });

  app.get('/mail/messages/:uid/attachments/:index', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const m = findMessage(box(userId), textOf(req.query.folder) || 'INBOX', Number(req.params.uid));
    const a = m && (m.attachments || []).find((x) => x.index === Number(req.params.index));
    if (!a) return res.status(404).json({ error: 'attachment_not_found' });
    res.set('Content-Type', 'application/octet-stream');
    return res.send(Buffer.from(a.data || ''));
  });

  app.get('/mail/app-passwords', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    return res.json(box(userId).appPasswords.map((p) => ({ id: p.id, label: p.label, createdAt: p.createdAt })));
  });

  app.post('/mail/app-passwords', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    const entry = {
      id: `ap/${b.nextPasswordId++}`,
      label: textOf(req.body && req.body.label),
      createdAt: new Date().toISOString(),
    };
    b.appPasswords.push(entry);
    // The password is answered once and not kept.
    const password = crypto.randomBytes(12).toString('hex');
    return res.json({ ...entry, password });
  });

  app.delete('/mail/app-passwords/:id', (req, res) => {
    const userId = mailUser(req, res);
    if (userId === undefined) return undefined;
    const b = box(userId);
    const at = b.appPasswords.findIndex((p) => p.id === req.params.id);
    if (at < 0) return res.status(404).json({ error: 'not_found' });
    b.appPasswords.splice(at, 1);
    return res.json({ ok: true });
  });

  function userOf(body) {
    const userId = body && body.userId;
    if (typeof userId !== 'string' || userId === '') throw new BadRule('userId must be a non-empty string');
    return userId;
  }

  control.post(
    '/mail/folders',
    handler((req, res, body) => {
      const b = box(userOf(body));
      if (!Array.isArray(body.folders)) throw new BadRule('folders must be an array');
      b.folders = body.folders;
      res.json({ ok: true });
    }),
  );

  control.post(
    '/mail/messages',
    handler((req, res, body) => {
      const b = box(userOf(body));
      if (typeof body.folder !== 'string' || !Array.isArray(body.messages)) {
        throw new BadRule('folder (text) and messages (array) are required');
      }
      b.messages.set(body.folder, body.messages);
      res.json({ ok: true });
    }),
  );

  control.post(
    '/mail/send-limit',
    handler((req, res, body) => {
      const mode = body.mode === undefined ? null : body.mode;
      if (mode !== null && mode !== 'status' && mode !== 'code') throw new BadRule('mode must be status, code or null');
      box(userOf(body)).sendLimit = mode;
      res.json({ ok: true });
    }),
  );

  control.get('/mail/sent', (req, res) => {
    res.json({ sent: box(textOf(req.query.userId)).sent });
  });

  control.get('/mail/app-passwords', (req, res) => {
    res.json({ appPasswords: box(textOf(req.query.userId)).appPasswords });
  });

  app.get('/mail/account', (req, res) => {
    const userId = authenticate(state, req);
    if (userId === undefined) return res.status(401).json({ error: 'unauthorized' });
    const account = state.mail.accounts.get(userId);
    if (!account) return res.status(404).json({ error: 'mail_account_not_found' });
    return res.json(account);
  });

  control.post(
    '/mail/account',
    handler((req, res, body) => {
      const userId = body && body.userId;
      if (typeof userId !== 'string' || userId === '') {
        throw new BadRule('userId must be a non-empty string');
      }
      if (!Object.prototype.hasOwnProperty.call(body, 'account')) {
        state.mail.accounts.set(userId, defaultAccount(userId));
      } else if (body.account === null) {
        state.mail.accounts.delete(userId);
      } else if (typeof body.account === 'object' && !Array.isArray(body.account)) {
        state.mail.accounts.set(userId, body.account);
      } else {
        throw new BadRule('account must be an object or null');
      }
      res.json({ ok: true });
    }),
  );
};
