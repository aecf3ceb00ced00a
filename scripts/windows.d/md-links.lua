-- Links from one Markdown page of docs/ to another point at its HTML page: the kit ships the pages.
function Link(link)
  link.target = link.target:gsub("^([%w_-]+)%.md(#?)", "%1.html%2")
  return link
end
