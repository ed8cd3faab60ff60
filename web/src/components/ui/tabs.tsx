import * as TabsPrimitive from '@radix-ui/react-tabs';
import type { ComponentProps, FocusEvent, KeyboardEvent, PointerEvent } from 'react';
import { cn } from '@/lib/utils';

// Radix selects a tab when it receives focus ("automatic") and wraps the arrow keys by default.
// One column as wide as the tabs' container, so a wide panel scrolls inside it instead of widening it.
export function Tabs({ className, ...props }: ComponentProps<typeof TabsPrimitive.Root>) {
  return <TabsPrimitive.Root data-slot="tabs" activationMode="automatic" className={cn('grid grid-cols-[minmax(0,1fr)]', className)} {...props} />;
}

/** The line style: a rule under the row, the selected tab underlined in the accent. */
export function TabsList({ className, ...props }: ComponentProps<typeof TabsPrimitive.List>) {
  return (
    <TabsPrimitive.List
      data-slot="tabs-list"
      data-variant="line"
      loop
      className={cn('flex items-center gap-1 border-b border-[var(--app-border-soft)]', className)}
      {...props}
    />
  );
}

// The tabs focus themselves from script when clicked, which the browser counts as visible
// focus; a pointer press marks the tab so its ring shows only for keyboard focus.
const markPointerFocus = (event: PointerEvent<HTMLButtonElement>) => event.currentTarget.setAttribute('data-pointer-focus', '');
const clearPointerFocus = (event: KeyboardEvent<HTMLButtonElement> | FocusEvent<HTMLButtonElement>) =>
  event.currentTarget.removeAttribute('data-pointer-focus');

export function TabsTrigger({ className, onPointerDown, onKeyDown, onBlur, ...props }: ComponentProps<typeof TabsPrimitive.Trigger>) {
  return (
    <TabsPrimitive.Trigger
      data-slot="tabs-trigger"
      className={cn(
        '-mb-px inline-flex h-10 cursor-pointer rounded-t-md items-center border-b-2 border-transparent px-4 text-[13px] font-semibold text-[var(--app-muted)] transition-colors hover:text-[var(--app-text)] data-[state=active]:border-[var(--app-control)] data-[state=active]:text-[var(--app-control)]',
        className,
      )}
      onPointerDown={(event) => {
        markPointerFocus(event);
        onPointerDown?.(event);
      }}
      onKeyDown={(event) => {
        clearPointerFocus(event);
        onKeyDown?.(event);
      }}
      onBlur={(event) => {
        clearPointerFocus(event);
        onBlur?.(event);
      }}
      {...props}
    />
  );
}

export function TabsContent({ className, ...props }: ComponentProps<typeof TabsPrimitive.Content>) {
  return <TabsPrimitive.Content data-slot="tabs-content" className={cn('outline-none', className)} {...props} />;
}
