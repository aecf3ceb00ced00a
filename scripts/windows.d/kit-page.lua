-- The kit's offline pages from docs/*.md, as a reader on Windows needs them. The Markdown
-- marks what differs, unseen on GitHub:
--   <!-- linux --> ... <!-- /linux -->   left out here;
--   <!-- windows ... -->                 a comment elsewhere, Markdown put in here;
-- other comments are left out too.
-- The chapter "On Windows" comes first, the contents line lists the chapters as they then
-- stand, and links to another Markdown page of docs/ point at its HTML page.

local function is_comment(block, pattern)
  return block.t == 'RawBlock' and block.format == 'html' and block.text:match(pattern)
end

local function passages(blocks)
  local out, linux = pandoc.List(), false
  for _, b in ipairs(blocks) do
    local windows = is_comment(b, '^<!%-%- windows\n(.*)%-%->%s*$')
    if is_comment(b, '^<!%-%- linux %-%->%s*$') then
      linux = true
    elseif is_comment(b, '^<!%-%- /linux %-%->%s*$') then
      linux = false
    elseif windows then
      if not linux then out:extend(pandoc.read(windows, 'gfm').blocks) end
    elseif not linux and not is_comment(b, '^<!%-%-') then
      out:insert(b)
    end
  end
  return out
end

local function chapters(doc)
  local blocks = doc.blocks
  local function is_chapter(b) return b.t == 'Header' and b.level <= 2 end
  -- "On Windows": its heading and what follows up to the next chapter, moved before the first.
  local from, to
  for i, b in ipairs(blocks) do
    if is_chapter(b) and from and not to then to = i - 1 end
    if is_chapter(b) and b.identifier == 'on-windows' then from = i end
  end
  if from then
    local chapter = pandoc.List()
    for _ = from, to or #blocks do chapter:insert(table.remove(blocks, from)) end
    local first = #blocks + 1
    for i, b in ipairs(blocks) do
      if b.t == 'Header' and b.level == 2 then first = i; break end
    end
    for i, b in ipairs(chapter) do table.insert(blocks, first + i - 1, b) end
  end
  -- The contents: every chapter in order, then the links to other pages it had.
  for _, b in ipairs(blocks) do
    if b.t == 'Para' and b.content[1] and b.content[1].text == 'Contents:' then
      local links = pandoc.List()
      for _, c in ipairs(blocks) do
        if c.t == 'Header' and c.level == 2 then links:insert(pandoc.Link(c.content, '#' .. c.identifier)) end
      end
      for _, l in ipairs(b.content) do
        if l.t == 'Link' and not l.target:match('^#') then links:insert(l) end
      end
      b.content = pandoc.List({pandoc.Str('Contents:')})
      for i, l in ipairs(links) do
        b.content:extend(i == 1 and {pandoc.Space()} or {pandoc.Space(), pandoc.Str('·'), pandoc.Space()})
        b.content:insert(l)
      end
      break
    end
  end
  return doc
end

local function page_link(link)
  link.target = link.target:gsub("^([%w_-]+)%.md(#?)", "%1.html%2")
  return link
end

return {{Blocks = passages}, {Pandoc = chapters}, {Link = page_link}}
