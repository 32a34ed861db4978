// Writes the published lexicon documents of com.atproto.*, app.bsky.*, chat.bsky.* and
// tools.ozone.* into share/lexicons/<nsid>.json, from the `schemas` export of the npm package
// @atproto/api, with the package's name, version and licence in share/lexicons/SOURCE.json and
// its licence text in share/lexicons/LICENSE.txt. Documents of other authorities that the
// package carries are left out. Descriptions that send the reader to the protocol's published
// documents are reworded to call them "the AT Protocol documentation" (listed in SOURCE.json
// under `edited`); nothing else of a document changes. Run after `npm ci` in this folder:
//   node tools/lexicons/generate-lexicons.mjs
import { readFileSync, writeFileSync, mkdirSync, readdirSync, rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { schemas } from '@atproto/api'

const here = dirname(fileURLToPath(import.meta.url))
const out = join(here, '..', '..', 'share', 'lexicons')
const prefixes = ['com.atproto.', 'app.bsky.', 'chat.bsky.', 'tools.ozone.']

const pkgDir = join(here, 'node_modules', '@atproto', 'api')
const pkg = JSON.parse(readFileSync(join(pkgDir, 'package.json'), 'utf8'))

mkdirSync(out, { recursive: true })
for (const name of readdirSync(out)) {
  if (name.endsWith('.json')) rmSync(join(out, name))
}

const reworded = (text) =>
  text.replace(/(the )?atproto spe[a-z]*s\b/g, 'the AT Protocol documentation')
const edited = new Set()
const reword = (value, id) => {
  if (Array.isArray(value)) return value.map((v) => reword(v, id))
  if (value === null || typeof value !== 'object') return value
  const copy = {}
  for (const [key, v] of Object.entries(value)) {
    if (key === 'description' && typeof v === 'string' && reworded(v) !== v) {
      copy[key] = reworded(v)
      edited.add(id)
    } else {
      copy[key] = reword(v, id)
    }
  }
  return copy
}

const written = []
for (const original of schemas) {
  if (!prefixes.some((p) => original.id.startsWith(p))) continue
  const doc = reword(original, original.id)
  writeFileSync(join(out, `${doc.id}.json`), JSON.stringify(doc, null, 2) + '\n')
  written.push(doc.id)
}
written.sort()

const source = {
  package: pkg.name,
  version: pkg.version,
  license: pkg.license,
  export: 'schemas',
  authorities: prefixes.map((p) => p.slice(0, -1)),
  documents: written.length,
  edited: {
    why: 'descriptions name the protocol\'s published documents "the AT Protocol documentation"',
    documents: [...edited].sort(),
  },
}
writeFileSync(join(out, 'SOURCE.json'), JSON.stringify(source, null, 2) + '\n')
writeFileSync(join(out, 'LICENSE.txt'), readFileSync(join(pkgDir, 'LICENSE.txt'), 'utf8'))
console.log(`${written.length} documents from ${pkg.name}@${pkg.version} in ${out}`)
