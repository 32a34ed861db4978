// Writes tests/fixtures/lexicon/cases.json: records checked against lexicons by the reference
// validator of the npm registry (@atproto/lexicon), with the verdict it gives and the path of
// the first problem it names. kelpo's validator must give the same verdict and path for each
// case. Where kelpo checks a rule that the lexicon language states but the reference leaves
// alone (a blob's accepted MIME types and maximum size, the record key), the case says so in
// `beyondReference` and carries kelpo's expected verdict in `expect`. The tests read the
// fixture; they never run this script:
//   node tools/lexicons/generate-cases.mjs
import { readFileSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Lexicons, jsonToLex } from '@atproto/lexicon'

const here = dirname(fileURLToPath(import.meta.url))
const root = join(here, '..', '..')
const shipped = join(root, 'share', 'lexicons')
const outDir = join(root, 'tests', 'fixtures', 'lexicon')
const pkg = (name) =>
  JSON.parse(readFileSync(join(here, 'node_modules', ...name.split('/'), 'package.json'), 'utf8'))

const CID = 'bafyreidfayvfuwqa7qlnopdjiqrxzs6blmoeu4rujcjtnci5beludirz2a'
const BLOB_CID = 'bafkreibme22gw2h7y2h7tg2fhqotaqjucnbc24deqo72b6mkl2egezxhvy'
const TID = '3jzfcijpj2z2a'

const formats = {
  'at-identifier': [['alice.example.com', 'did:plc:abcdefghijklmnopqrstuvwx'], ['not an id', 'alice', '']],
  'at-uri': [
    ['at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', 'at://alice.example.com',
     'at://alice.example.com/app.bsky.feed.post', 'at://alice.example.com/app.bsky.feed.post/x#/a/b'],
    ['http://example.com', 'at://alice.example.com/', 'at://alice.example.com/not_nsid', 'at://alice.example.com/a.b.c/k?q=1',
     'at://', 'at://alice.example.com//x', 'at://alice.example.com/a.b.c/k/', 'at://alice.example.com/a.b.c/k/l', 'at://alice.example.com#frag',
     'at://alice.example.com/a.b.c/k#/a%zz', 'at://did:plc:abc def', 'at://alice.example.com/a.b.c/é']],
  cid: [[CID, BLOB_CID, 'QmQg1v4o9xdT3Q14wh4S7dxZkDjyZ9ssFzFzyep1YrVJBY'], ['bafy', 'not a cid', '', CID.toUpperCase(), 'z' + CID.slice(1), `${CID}a`]],
  datetime: [
    ['1985-04-12T23:20:50.123Z', '1985-04-12T23:20:50Z', '1985-04-12T23:20:50.123+01:45', '1985-04-12T23:20:50.1235678912345Z',
     '1985-04-12T23:20:50', '2023-02-30T00:00:00Z'],
    ['1985-04-12', '1985-04-12T23:20Z', '1985-04-12 23:20:50Z', '1985-04-12T23:20:50.123-00:00', '1985-13-12T23:20:50Z',
     '1985-04-12T24:20:50Z', '1985-04-12T23:20:60Z', '2023-01-00T00:00:00Z', '+001985-04-12T23:20:50Z', 'yesterday']],
  did: [['did:plc:abcdefghijklmnopqrstuvwx', 'did:web:example.com', 'did:web:localhost%3A1234', 'did:key:zQ3shokFTS3brHcDQrn82RUDfCZESWL1ZdCEJwekUDPQiYBme', 'did:method:a:b:c', 'did:m:x.y-z_%20'],
    ['did:PLC:x', 'plc:abc', 'did:plc:', 'did', 'did:plc:abc:', 'did:plc:abc%', 'did:plc:a b', 'did:1ab:x', `did:plc:${'a'.repeat(2100)}`]],
  handle: [['alice.example.com', 'xn--ls8h.test', 'john.local', 'handle.invalid', 'a.b', 'ALICE.Example.COM', `${'a'.repeat(63)}.${'b'.repeat(63)}.${'c'.repeat(63)}.${'d'.repeat(61)}`],
    ['alice', '-alice.example.com', 'alice..example.com', 'alice.123', 'alice-.example.com', 'al_ice.example.com', `${'a'.repeat(64)}.com`,
     `${'a'.repeat(63)}.${'b'.repeat(63)}.${'c'.repeat(63)}.${'d'.repeat(62)}`, 'alice.example.com.']],
  nsid: [['app.bsky.feed.post', 'com.example.fooBar', 'a.b.c', 'com.ex-ample.thing', 'cn.8.lex.stuff', 'com.example.f00'],
    ['app.bsky', 'app.bsky.feed.post!', '1app.bsky.feed', 'com.example.3', 'com.example.foo-bar', 'com..example.thing', 'com.example.thing.', 'com.-example.thing']],
  tid: [[TID, '2222222222222', 'jzzzzzzzzzzzz'], ['3jzfcijpj2z2', 'zzzzzzzzzzzzz', '3JZFCIJPJ2Z2A', 'kzzzzzzzzzzzz', '3jzfcijpj2z21', '3jzfcijpj2z2aa']],
  'record-key': [['self', TID, 'a:b-c_d~e.f', '...', 'a'.repeat(512), 'pre:fix', '_'], ['.', '..', 'a/b', 'with space', '', 'a'.repeat(513), 'a%20b', 'a#b', 'é']],
  uri: [['https://example.com/a?b#c', 'mailto:alice@example.com', 'at://alice.example.com', 'a:b', 'a+b-c.d:x', 'https://é.example'],
        ['example.com', 'https://exa mple.com', 'https:', '1http://x', 'https:///x', 'a:/b', 'a:\u00a0b', 'a:b\u2003c', ':x']],
  language: [['en', 'en-US', 'zh-Hant-TW', 'i-klingon', 'x-private', 'de-CH-1996', 'en-a-bbb-x-ccc', 'ja-Latn', 'en-GB-oed', 'zh-yue-HK', 'sl-rozaj-biske', 'es-419', 'EN', 'abcd', 'abcdefgh', 'en-x-a', 'de-1901-1901'],
             ['', 'e', 'english-language-tag', 'en--US', 'en-US-', '123', 'abcdefghi', 'en-a', 'en-a-b', 'x', 'en-US-x', 'en_US', 'i-unknown']],
}

const properties = {
  req: { type: 'string' },
  nul: { type: 'string' },
  str: { type: 'string', minLength: 2, maxLength: 10 },
  gph: { type: 'string', minGraphemes: 2, maxGraphemes: 3 },
  en: { type: 'string', enum: ['a', 'b'] },
  cst: { type: 'string', const: 'x' },
  kv: { type: 'string', knownValues: ['k1', 'k2'] },
  dflt: { type: 'string', default: 'd' },
  int: { type: 'integer', minimum: 1, maximum: 10 },
  ienum: { type: 'integer', enum: [1, 2, 3] },
  iconst: { type: 'integer', const: 7 },
  bool: { type: 'boolean' },
  bconst: { type: 'boolean', const: true },
  byt: { type: 'bytes', minLength: 2, maxLength: 4 },
  link: { type: 'cid-link' },
  blob: { type: 'blob', accept: ['image/*', 'video/mp4'], maxSize: 1000 },
  anyblob: { type: 'blob' },
  arr: { type: 'array', minLength: 1, maxLength: 3, items: { type: 'integer', maximum: 5 } },
  obj: { type: 'ref', ref: '#inner' },
  objs: { type: 'array', items: { type: 'ref', ref: '#inner' } },
  uopen: { type: 'union', refs: ['#inner', '#other'] },
  uclosed: { type: 'union', refs: ['#inner', 'com.example.lexcheck.defs#thing'], closed: true },
  unk: { type: 'unknown' },
  ext: { type: 'ref', ref: 'com.example.lexcheck.defs#thing' },
  extmain: { type: 'ref', ref: 'com.example.lexcheck.defs' },
  missing: { type: 'ref', ref: 'com.example.lexcheck.defs#nothing' },
}
for (const f of Object.keys(formats)) properties[`f_${f.replace('-', '_')}`] = { type: 'string', format: f }

const lexicons = [
  {
    lexicon: 1,
    id: 'com.example.lexcheck.all',
    defs: {
      main: {
        type: 'record',
        key: 'tid',
        record: { type: 'object', required: ['req', 'dflt'], nullable: ['nul'], properties },
      },
      inner: {
        type: 'object',
        required: ['a'],
        properties: { a: { type: 'integer', minimum: 0 }, b: { type: 'string', maxLength: 3 } },
      },
      other: { type: 'object', properties: { c: { type: 'boolean' } } },
    },
  },
  {
    lexicon: 1,
    id: 'com.example.lexcheck.defs',
    defs: {
      main: { type: 'object', required: ['m'], properties: { m: { type: 'string' } } },
      thing: { type: 'object', required: ['n'], properties: { n: { type: 'integer' } } },
    },
  },
  { lexicon: 1, id: 'com.example.lexcheck.self', defs: { main: { type: 'record', key: 'literal:self', record: { type: 'object', properties: {} } } } },
  { lexicon: 1, id: 'com.example.lexcheck.nsidkey', defs: { main: { type: 'record', key: 'nsid', record: { type: 'object', properties: {} } } } },
  { lexicon: 1, id: 'com.example.lexcheck.anykey', defs: { main: { type: 'record', key: 'any', record: { type: 'object', properties: {} } } } },
]

const ALL = 'com.example.lexcheck.all'
const base = { $type: ALL, req: 'r', dflt: 'd' }
const blob = (mimeType, size) => ({ $type: 'blob', ref: { $link: BLOB_CID }, mimeType, size })
const cases = []
const add = (name, value, extra = {}) => cases.push({ name, nsid: extra.nsid ?? ALL, rkey: extra.rkey ?? TID, value, beyond: extra.beyond })
const field = (name, key, v, extra) => add(name, { ...base, [key]: v }, extra)

add('minimal record', base)
add('not an object: array', [1])
add('$type missing', { req: 'r', dflt: 'd' })
add('$type of another lexicon', { ...base, $type: 'com.example.lexcheck.defs' })
add('$type with #main', { ...base, $type: `${ALL}#main` })
add('required missing', { $type: ALL, dflt: 'd' })
add('required with a default, missing', { $type: ALL, req: 'r' })
add('required of wrong type', { ...base, req: 5 })
field('nullable null', 'nul', null)
field('not nullable null', 'str', null)
field('string maxLength: at most', 'str', 'abcdefghij')
field('string maxLength: over', 'str', 'abcdefghijk')
field('string maxLength counts UTF-8 bytes', 'str', 'ééééé')
field('string maxLength counts UTF-8 bytes: over', 'str', 'éééééé')
field('string minLength: under', 'str', 'a')
field('string minLength met by one two-byte character', 'str', 'é')
field('string of wrong type', 'str', 12)
field('graphemes: combining marks count once', 'gph', 'e\u0301e\u0301e\u0301')
field('graphemes: over', 'gph', 'abcd')
field('graphemes: emoji family is one', 'gph', '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}x')
field('graphemes: flags', 'gph', '\u{1F1EB}\u{1F1F7}\u{1F1E9}\u{1F1EA}\u{1F1EE}\u{1F1F9}')
field('graphemes: four flags', 'gph', '\u{1F1EB}\u{1F1F7}\u{1F1E9}\u{1F1EA}\u{1F1EE}\u{1F1F9}\u{1F1EA}\u{1F1F8}')
field('graphemes: under', 'gph', 'a')
field('graphemes: one cluster of many code points is under', 'gph', 'e\u0301\u0302\u0303')
field('graphemes: Hangul jamo syllables', 'gph', '\u1100\u1161\u11A8\u1100\u1161')
field('graphemes: Devanagari conjuncts are one each', 'gph', '\u0915\u094D\u0937\u093F\u0915\u094D\u0937')
field('graphemes: four Devanagari conjuncts', 'gph', '\u0915\u094D\u0937'.repeat(4))
field('graphemes: a conjunct joined by ZWJ', 'gph', '\u0915\u094D\u200D\u0937\u0915\u093C\u094D\u0937')
field('graphemes: ZWNJ keeps consonants apart', 'gph', '\u0915\u094D\u200C\u0937\u0915\u094D\u200C\u0937')
field('graphemes: Bengali and Tamil', 'gph', '\u0995\u09CD\u09B7\u0BA8\u0BBF')
field('graphemes: skin tones and a rainbow flag', 'gph', '\u{1F44D}\u{1F3FD}\u{1F3F3}\uFE0F\u200D\u{1F308}')
field('graphemes: CRLF is one, controls apart', 'gph', '\r\n\u0001\u0002')
field('enum: member', 'en', 'b')
field('enum: not a member', 'en', 'c')
field('const: equal', 'cst', 'x')
field('const: different', 'cst', 'y')
field('knownValues are not enforced', 'kv', 'anything')
field('default-carrying string of wrong type', 'dflt', 3)
field('integer in range', 'int', 10)
field('integer over maximum', 'int', 11)
field('integer under minimum', 'int', 0)
field('integer negative', 'int', -5)
field('integer given a string', 'int', '5')
field('integer given a fraction', 'int', 1.5)
field('integer given a boolean', 'int', true)
field('integer enum: member', 'ienum', 3)
field('integer enum: not a member', 'ienum', 4)
field('integer const: equal', 'iconst', 7)
field('integer const: different', 'iconst', 8)
field('boolean', 'bool', false)
field('boolean given an integer', 'bool', 0)
field('boolean const: equal', 'bconst', true)
field('boolean const: different', 'bconst', false)
field('bytes in range', 'byt', { $bytes: 'AQID' })
field('bytes over maxLength', 'byt', { $bytes: 'AQIDBAU' })
field('bytes under minLength', 'byt', { $bytes: 'AQ' })
field('bytes given a string', 'byt', 'AQID')
field('cid-link', 'link', { $link: CID })
field('cid-link given a string', 'link', CID)
field('cid-link given an object', 'link', { cid: CID })
field('blob accepted', 'blob', blob('image/png', 1000))
field('blob of a wildcard-free accepted type', 'blob', blob('video/mp4', 10))
field('blob given a plain object', 'blob', { ref: { $link: BLOB_CID }, mimeType: 'image/png' })
field('blob given a string', 'blob', BLOB_CID)
field('blob of the legacy form', 'anyblob', { cid: BLOB_CID, mimeType: 'image/png' })
field('blob with a member too many', 'anyblob', { ...blob('image/png', 5), extra: 1 })
field('blob of a type not accepted', 'blob', blob('text/plain', 10), { beyond: { valid: false, path: '.blob', rule: 'accept' } })
field('blob over maxSize', 'blob', blob('image/png', 1001), { beyond: { valid: false, path: '.blob', rule: 'maxSize' } })
field('blob of any type when accept is absent', 'anyblob', blob('text/plain', 5000000))
field('array in range', 'arr', [1, 2, 3])
field('array over maxLength', 'arr', [1, 2, 3, 4])
field('array under minLength', 'arr', [])
field('array element invalid', 'arr', [1, 6])
field('array given an object', 'arr', { 0: 1 })
field('ref to an object', 'obj', { a: 1 })
field('ref: required member missing', 'obj', {})
field('ref: member invalid', 'obj', { a: -1 })
field('ref: nested string too long', 'obj', { a: 1, b: 'abcd' })
field('ref given a string', 'obj', 'x')
field('array of refs: second invalid', 'objs', [{ a: 1 }, { a: 'x' }])
field('ref to another document', 'ext', { n: 1 })
field('ref to another document: invalid', 'ext', { n: 'x' })
field('ref to a main definition', 'extmain', { m: 'x' })
field('ref to a main definition: invalid', 'extmain', {})
field('ref to a definition that does not exist', 'missing', { a: 1 })
field('open union: listed member', 'uopen', { $type: `${ALL}#inner`, a: 1 })
field('open union: listed member invalid', 'uopen', { $type: `${ALL}#inner`, a: 'x' })
field('open union: other member', 'uopen', { $type: `${ALL}#other`, c: 1 })
field('open union: unlisted type passes', 'uopen', { $type: 'com.example.unlisted', z: 1 })
field('open union: $type missing', 'uopen', { a: 1 })
field('open union: $type not a string', 'uopen', { $type: 5, a: 1 })
field('open union given a string', 'uopen', 'x')
field('closed union: listed member', 'uclosed', { $type: 'com.example.lexcheck.defs#thing', n: 2 })
field('closed union: unlisted type', 'uclosed', { $type: 'com.example.unlisted', n: 2 })
field('closed union: member invalid', 'uclosed', { $type: `${ALL}#inner` })
field('unknown: object', 'unk', { anything: [1, 2] })
field('unknown: array', 'unk', [1])
field('unknown: string', 'unk', 'x')
field('unknown: null', 'unk', null)
field('unknown: integer', 'unk', 1)
for (const [f, [good, bad]] of Object.entries(formats)) {
  const key = `f_${f.replace('-', '_')}`
  for (const v of good) field(`format ${f}: ${JSON.stringify(v)}`, key, v)
  for (const v of bad) field(`format ${f}: ${JSON.stringify(v)}`, key, v)
}
field('format of a non-string', 'f_datetime', 12)
add('several problems: the first is named', { $type: ALL, req: 1, int: 50, str: 'x' })

// Record keys, which the reference does not check.
const keyCase = (name, nsid, rkey, valid) =>
  cases.push({ name, nsid, rkey, value: { $type: nsid }, beyond: { valid, path: valid ? undefined : '', rule: 'key' } })
keyCase('key tid: a TID', ALL, TID, true)
cases[cases.length - 1].value = base
keyCase('key tid: not a TID', ALL, 'self', false)
cases[cases.length - 1].value = base
keyCase('key literal:self: self', 'com.example.lexcheck.self', 'self', true)
keyCase('key literal:self: other', 'com.example.lexcheck.self', 'other', false)
keyCase('key nsid: an NSID', 'com.example.lexcheck.nsidkey', 'app.bsky.feed.post', true)
keyCase('key nsid: not an NSID', 'com.example.lexcheck.nsidkey', 'self', false)
keyCase('key any: any record key', 'com.example.lexcheck.anykey', 'a:b~c', true)
keyCase('key any: not a record key', 'com.example.lexcheck.anykey', '..', false)

// Published lexicons.
const post = (extra) => ({ $type: 'app.bsky.feed.post', text: 'hello', createdAt: '2024-01-01T00:00:00.000Z', ...extra })
const P = { nsid: 'app.bsky.feed.post' }
add('post', post(), P)
add('post: text of 300 characters', post({ text: 'a'.repeat(300) }), P)
add('post: text of 301 characters', post({ text: 'a'.repeat(301) }), P)
add('post: text of 3,001 bytes', post({ text: 'a'.repeat(3001) }), P)
add('post: 300 graphemes of combining marks', post({ text: 'e\u0301'.repeat(300) }), P)
add('post: 301 graphemes of combining marks', post({ text: 'e\u0301'.repeat(301) }), P)
add('post: 120 family emoji (3,000 bytes)', post({ text: '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}'.repeat(120) }), P)
add('post: 121 family emoji (3,025 bytes)', post({ text: '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}'.repeat(121) }), P)
add('post: createdAt missing', { $type: 'app.bsky.feed.post', text: 'x' }, P)
add('post: createdAt not a datetime', post({ createdAt: 'today' }), P)
add('post: langs', post({ langs: ['en', 'pt-BR'] }), P)
add('post: too many langs', post({ langs: ['en', 'de', 'fr', 'it'] }), P)
add('post: bad language', post({ langs: ['en', '123'] }), P)
add('post: reply', post({ reply: { root: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', cid: CID },
  parent: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', cid: CID } } }), P)
add('post: reply parent without cid', post({ reply: { root: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', cid: CID },
  parent: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a' } } }), P)
add('post: images embed', post({ embed: { $type: 'app.bsky.embed.images', images: [{ alt: 'a', image: blob('image/jpeg', 1000) }] } }), P)
add('post: images embed, alt missing', post({ embed: { $type: 'app.bsky.embed.images', images: [{ image: blob('image/jpeg', 1000) }] } }), P)
add('post: images embed, five images', post({ embed: { $type: 'app.bsky.embed.images', images: Array(5).fill({ alt: '', image: blob('image/png', 10) }) } }), P)
add('post: embed of an unlisted type (open union)', post({ embed: { $type: 'com.example.embed', x: 1 } }), P)
add('post: facet with a mention', post({ facets: [{ index: { byteStart: 0, byteEnd: 5 }, features: [{ $type: 'app.bsky.richtext.facet#mention', did: 'did:plc:abcdefghijklmnopqrstuvwx' }] }] }), P)
add('post: facet byteStart negative', post({ facets: [{ index: { byteStart: -1, byteEnd: 5 }, features: [] }] }), P)
add('post: facet link not a uri', post({ facets: [{ index: { byteStart: 0, byteEnd: 5 }, features: [{ $type: 'app.bsky.richtext.facet#link', uri: 'nope' }] }] }), P)
add('post: self labels', post({ labels: { $type: 'com.atproto.label.defs#selfLabels', values: [{ val: 'nudity' }] } }), P)
add('post: tags too long', post({ tags: ['a'.repeat(641)] }), P)
add('like', { $type: 'app.bsky.feed.like', subject: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', cid: CID }, createdAt: '2024-01-01T00:00:00Z' }, { nsid: 'app.bsky.feed.like' })
add('like: subject cid bad', { $type: 'app.bsky.feed.like', subject: { uri: 'at://did:plc:abcdefghijklmnopqrstuvwx/app.bsky.feed.post/3jzfcijpj2z2a', cid: 'x' }, createdAt: '2024-01-01T00:00:00Z' }, { nsid: 'app.bsky.feed.like' })
add('follow: subject not a did', { $type: 'app.bsky.graph.follow', subject: 'alice.example.com', createdAt: '2024-01-01T00:00:00Z' }, { nsid: 'app.bsky.graph.follow' })
add('profile', { $type: 'app.bsky.actor.profile', displayName: 'Alice', avatar: blob('image/png', 100) }, { nsid: 'app.bsky.actor.profile', rkey: 'self' })
add('profile: displayName of 65 graphemes', { $type: 'app.bsky.actor.profile', displayName: 'a'.repeat(65) }, { nsid: 'app.bsky.actor.profile', rkey: 'self' })
add('profile: avatar of a type not accepted', { $type: 'app.bsky.actor.profile', avatar: blob('image/gif', 100) }, { nsid: 'app.bsky.actor.profile', rkey: 'self', beyond: { valid: false, path: '.avatar', rule: 'accept' } })
add('profile: avatar too large', { $type: 'app.bsky.actor.profile', avatar: blob('image/png', 1000001) }, { nsid: 'app.bsky.actor.profile', rkey: 'self', beyond: { valid: false, path: '.avatar', rule: 'maxSize' } })
add('profile: key not self', { $type: 'app.bsky.actor.profile' }, { nsid: 'app.bsky.actor.profile', rkey: TID, beyond: { valid: false, path: '', rule: 'key' } })

// The reference's path ("Record/a/0/b") as kelpo writes it (".a[0].b").
function kelpoPath(message) {
  if (message.startsWith('Invalid $type')) return '.$type'
  const space = message.indexOf(' ')
  let ref = space < 0 ? message : message.slice(0, space)
  const prop = message.match(/ must have the property "([^"]+)"$/)
  if (prop) ref += `/${prop[1]}`
  const parts = ref.split('/')
  if (parts[0] !== 'Record') return null
  return parts.slice(1).map((p) => (/^\d+$/.test(p) ? `[${p}]` : `.${p}`)).join('')
}

const docs = [...lexicons]
for (const name of readdirSync(shipped)) {
  if (name.endsWith('.json') && name !== 'SOURCE.json') docs.push(JSON.parse(readFileSync(join(shipped, name), 'utf8')))
}
const lex = new Lexicons(structuredClone(docs))

const out = []
for (const c of cases) {
  let reference
  try {
    lex.assertValidRecord(c.nsid, jsonToLex(structuredClone(c.value)))
    reference = { valid: true }
  } catch (err) {
    reference = { valid: false, message: err.message, path: kelpoPath(err.message) }
  }
  const entry = { name: c.name, nsid: c.nsid, rkey: c.rkey, value: c.value, reference }
  if (c.beyond) {
    entry.beyondReference = c.beyond.rule
    entry.expect = { valid: c.beyond.valid, ...(c.beyond.valid ? {} : { path: c.beyond.path }) }
  } else {
    entry.expect = { valid: reference.valid, ...(reference.valid ? {} : { path: reference.path }) }
  }
  out.push(entry)
}

mkdirSync(outDir, { recursive: true })
const lexiconPkg = pkg('@atproto/lexicon')
const fixture = {
  generator: 'tools/lexicons/generate-cases.mjs',
  reference: { package: lexiconPkg.name, version: lexiconPkg.version },
  lexicons,
  cases: out,
}
writeFileSync(join(outDir, 'cases.json'), JSON.stringify(fixture, null, 1) + '\n')
const invalid = out.filter((c) => !c.expect.valid).length
console.log(`${out.length} cases (${invalid} invalid) in ${join(outDir, 'cases.json')}`)
